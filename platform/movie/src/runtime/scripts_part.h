#pragma once
// What the scripts part of the Player owns: both script engines and the seam they stand on,
// the queue of action lists and handlers still to run, intervals and their clock, and the
// storage folder of the movie's shared objects.
// Its code is scripts.cpp (queue, intervals), clip_host.cpp (what scripts ask of clips) and
// avm1_host.cpp (the seam the ActionScript 1 and 2 engine stands on).
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "avm1/value.h"
#include "display_object.h"
#include "script_host.h"

namespace movie::avm1 {
class Vm;
class Object;
}  // namespace movie::avm1
namespace movie::video {
class FlvStream;
}
namespace movie::avm2 {
class Engine;
}

namespace movie {

struct ScriptsPart {
  std::size_t budget = 1000000;
  bool hasInitActions = false;
  std::set<std::pair<const Definition*, std::uint16_t>> initDone;

  // getURL opens a handful of pages per second; the rest are dropped.
  static constexpr std::size_t kMaxUrlsPerSecond = 5;
  std::deque<double> urlTimes;  // steady-clock milliseconds of the latest openings

  struct Queued {
    std::weak_ptr<rt::DisplayObject> target;
    std::span<const std::uint8_t> code;
    bool keepAlive = false;  // unload events run on a clip that has left the tree
    std::shared_ptr<rt::DisplayObject> hold;
    avm1::Value method;  // a handler method to call instead of `code`
  };
  std::deque<Queued> queue;
  void enqueue(std::weak_ptr<rt::DisplayObject> target, std::span<const std::uint8_t> code) {
    Queued q;
    q.target = std::move(target);
    q.code = code;
    queue.push_back(std::move(q));
  }
  bool runningQueue = false;

  // setInterval / setTimeout, on a clock that moves one frame interval per advance().
  struct Interval {
    avm1::Value fn;  // a function, or a method name on `self`
    avm1::Value self;
    std::vector<avm1::Value> args;
    double periodMs = 0, dueMs = 0;
    bool once = false;
  };
  static constexpr std::size_t kMaxIntervals = 1000;
  std::map<int, Interval> intervals;
  int nextIntervalId = 1;
  double clockMs = 0;
  // ActionScript 1 and 2: the engine and the seam it stands on (avm1_host.h).
  std::unique_ptr<ScriptHost> avm1Host;
  std::unique_ptr<avm1::Vm> vm;
  // ActionScript 3: the engine (AVM2 movies only), the seam it stands on, and the root
  // frames entered since the engine last ran.
  std::unique_ptr<ScriptHost> scriptHost;
  std::unique_ptr<avm2::Engine> avm2;
  std::deque<int> avm2Frames;
  std::deque<std::pair<std::weak_ptr<rt::DisplayObject>, int>> avm2ClipFrames;  // other clips

  // Where SharedObject files are kept; empty: in memory only.
  std::string storageFolder;
};

}  // namespace movie
