#pragma once
// What the timeline part of the Player owns: the root clip and its display tree, the
// snapshots that seeking replays from, and the counters that keep nesting and memory bounded.
// Its code is timeline.cpp (display lists, playhead, seeking) and display_object.cpp.
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "display_object.h"

namespace movie {

struct TimelinePart {
  std::shared_ptr<rt::MovieClip> root;
  // The top of the display tree: for ActionScript 3 movies the stage, whose first child is
  // the root and whose later children are what scripts put on the stage; else the root.
  std::shared_ptr<rt::MovieClip> treeTop;
  int instanceCounter = 0;
  std::size_t textFields = 0;

  // A character placed inside itself, or nested absurdly deep: never built.
  static constexpr int kMaxNesting = 64;
  mutable std::set<std::uint16_t> nestingWarned;

  static constexpr std::size_t kSnapshotEvery = 16;
  // Objects held in snapshots over all timelines (about 150 bytes each).
  static constexpr std::size_t kMaxSnapshotEntries = std::size_t{1} << 19;
  std::size_t snapshotEntries = 0;
  mutable std::uint64_t framesApplied = 0;  // frames of display tags applied, for tests
  std::unordered_map<const Timeline*, std::vector<rt::DepthState>> snapshots;
};

}  // namespace movie
