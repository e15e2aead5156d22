#pragma once
// The Player's inner state, shared by the timeline code, the script engine and input.
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "button_def.h"
#include "display_object.h"
#include "movie/decode/definition.h"
#include "movie/runtime/player.h"
#include "movie/sound_sink.h"
#include "script_host.h"
#include "warn_log.h"

namespace movie::avm1 {
class Vm;
class Object;
}

namespace movie::video {
class FlvStream;
}
namespace movie::avm2 {
class Engine;
}

namespace movie {

struct Player::Impl {
  explicit Impl(Player& owner, std::shared_ptr<const Definition> movie);
  ~Impl();

  // Timelines.
  // The state after frame index * kSnapshotEvery; `index` comes back lowered when the memory
  // limit stopped the snapshots short of it.
  const rt::DepthState& snapshot(const Timeline& tl, std::size_t& index);
  // Keeps `state`, the timeline's list after `frame`, when that is the next snapshot to build.
  void keepSnapshot(const Timeline& tl, std::size_t frame, const rt::DepthState& state);
  rt::DepthState stateAt(const Timeline& tl, int frame);
  void applyDisplayTags(rt::DepthState& state, const Frame& frame) const;
  void reconcile(rt::MovieClip& clip);
  std::shared_ptr<rt::DisplayObject> instantiate(rt::MovieClip& parent, int depth,
                                                 const rt::PlaceState& place);
  std::shared_ptr<rt::DisplayObject> create(std::uint16_t characterId);
  void applyPlace(rt::DisplayObject& obj, const rt::PlaceState& place);
  void removeChild(rt::MovieClip& parent, int depth);
  void resetBudget();
  std::size_t textFields = 0;
  void detach(rt::DisplayObject& obj, const std::shared_ptr<rt::DisplayObject>& top);
  // Moves `clip` to frame `target` (clamped). `viaPlay`: the next frame in normal playing, so
  // its sounds start.
  void goTo(rt::MovieClip& clip, int target, bool viaPlay, bool queueActions = true);
  void queueFrame(rt::MovieClip& clip, int frame);
  void queueFirstFrames(rt::MovieClip& clip);
  void queueClipEvent(rt::DisplayObject& obj, std::uint32_t event, std::uint8_t key = 0,
                      const std::shared_ptr<rt::DisplayObject>& hold = nullptr);
  void runQueue();
  void collectClips(rt::DisplayObject& obj, std::vector<std::weak_ptr<rt::DisplayObject>>& out);
  void frameSounds(rt::MovieClip& clip, const Frame& frame, int index, bool start);
  SoundSink::TimelineKey soundKey(const rt::MovieClip& clip) const;
  void syncTextFields(rt::DisplayObject& obj);

  // Buttons.
  const rt::ButtonDef* buttonDef(std::uint16_t id);
  void setMouseState(rt::DisplayObject& obj, rt::DisplayObject::MouseState s);
  void buildButtonState(rt::Button& b);
  bool hitTest(const rt::DisplayObject& obj, double x, double y, bool buttonHitArea) const;
  bool hitCharacter(std::uint16_t id, std::uint16_t ratio, double x, double y, int nesting = 0) const;
  // A character placed inside itself, or nested absurdly deep: never built.
  bool nestsTooDeep(const rt::DisplayObject& parent, std::uint16_t characterId) const;
  static constexpr int kMaxNesting = 64;
  mutable std::set<std::uint16_t> nestingWarned;
  std::optional<Rect> characterBounds(std::uint16_t id) const;
  std::optional<Rect> objectBounds(const rt::DisplayObject& obj, const Matrix& toSpace) const;
  std::shared_ptr<rt::DisplayObject> findMouseTarget(rt::DisplayObject& obj, double x, double y,
                                                     const Matrix& parentWorld);
  void buttonTransition(rt::DisplayObject& target, std::uint16_t condition,
                        std::uint32_t clipEvent, int soundSlot);
  void updateHover();
  Matrix worldMatrix(const rt::DisplayObject& obj) const;

  // What scripts ask of clips.
  static int propertyIndex(const std::string& name);
  avm1::Value property(rt::DisplayObject& obj, int index);
  void setProperty(rt::DisplayObject& obj, int index, const avm1::Value& v);
  std::string targetPath(const rt::DisplayObject& obj, bool dots) const;
  std::shared_ptr<rt::DisplayObject> resolvePath(rt::DisplayObject& base, const std::string& path);
  void setPlaying(rt::MovieClip& clip, bool playing);
  void getUrl(const std::string& url, const std::string& window, std::uint8_t flags,
              const std::shared_ptr<rt::DisplayObject>& from = nullptr);
  void duplicateClip(rt::DisplayObject& source, const std::string& name, int depth);
  std::shared_ptr<rt::DisplayObject> attachMovie(rt::MovieClip& parent, const std::string& exportName,
                                                 const std::string& name, int depth);
  std::shared_ptr<rt::DisplayObject> createEmptyClip(rt::MovieClip& parent, const std::string& name,
                                                     int depth);
  void removeClip(rt::DisplayObject& obj);
  void startDrag(rt::DisplayObject& obj, bool lockCenter, std::optional<Rect> bounds);
  void updateDrag();

  Player& owner;
  rt::WarnLog warnings;  // declared early: it outlives the VM and says its counts last
  std::shared_ptr<const Definition> def;
  std::uint8_t version = 0;
  PlayerHooks hooks;
  SoundSink* sink = nullptr;
  const ShapeGeometry* geometry = nullptr;
  std::size_t budget = 1000000;
  bool loop = true;
  bool started = false;
  bool hasInitActions = false;
  std::weak_ptr<rt::DisplayObject> dragTarget;
  std::weak_ptr<rt::DisplayObject> lastDragged;  // whose _droptarget says where it lies
  std::string dropTargetOf(const rt::DisplayObject& dragged);
  bool dragLockCenter = false;
  std::optional<Rect> dragBounds;  // in the parent's twips
  double dragOffsetX = 0, dragOffsetY = 0;
  std::shared_ptr<rt::MovieClip> root;
  Rgba background;
  int instanceCounter = 0;
  std::string url;  // the movie's address, for _url
  // getURL opens a handful of pages per second; the rest are dropped.
  static constexpr std::size_t kMaxUrlsPerSecond = 5;
  std::deque<double> urlTimes;  // steady-clock milliseconds of the latest openings

  static constexpr std::size_t kSnapshotEvery = 16;
  // Objects held in snapshots over all timelines (about 150 bytes each).
  static constexpr std::size_t kMaxSnapshotEntries = std::size_t{1} << 19;
  std::size_t snapshotEntries = 0;
  mutable std::uint64_t framesApplied = 0;  // frames of display tags applied, for tests
  std::unordered_map<const Timeline*, std::vector<rt::DepthState>> snapshots;
  std::map<std::pair<const Definition*, std::uint16_t>, rt::ButtonDef> buttons;
  std::set<std::pair<const Definition*, std::uint16_t>> initDone;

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
  // Queues the handler method `name` of obj, if the movie set one.
  void enqueueHandler(rt::DisplayObject& obj, const char* name);
  void broadcastMouse(std::uint32_t event, const char* handler);
  bool hasMouseHandlers(rt::DisplayObject& obj);
  bool runningQueue = false;

  // setInterval / setTimeout, on a clock that moves one frame interval per advance().
  struct Interval {
    avm1::Value fn;    // a function, or a method name on `self`
    avm1::Value self;
    std::vector<avm1::Value> args;
    double periodMs = 0, dueMs = 0;
    bool once = false;
  };
  static constexpr std::size_t kMaxIntervals = 1000;
  std::map<int, Interval> intervals;
  int nextIntervalId = 1;
  double clockMs = 0;
  int addInterval(avm1::Value fn, avm1::Value self, std::vector<avm1::Value> args, double periodMs,
                  bool once);
  void runIntervals();
  std::unique_ptr<avm1::Vm> vm;
  // NetStream objects of the script and the streams they play.
  std::vector<std::pair<std::weak_ptr<avm1::Object>, std::shared_ptr<video::FlvStream>>> netStreams;
  // ActionScript 3: the engine (AVM2 movies only), the seam it stands on, and the root
  // frames entered since the engine last ran.
  std::unique_ptr<ScriptHost> scriptHost;
  std::unique_ptr<avm2::Engine> avm2;
  std::deque<int> avm2Frames;
  std::deque<std::pair<std::weak_ptr<rt::DisplayObject>, int>> avm2ClipFrames;  // other clips
  void runAvm2Frames();

  // Movies and data that scripts load (loading.cpp).
  std::shared_ptr<const Definition> mainDef;  // the first movie; `def` is the one being worked on
  std::shared_ptr<const Definition> movieOf(const rt::DisplayObject& obj) const;
  // Works on a loaded movie's clips with that movie's characters and timelines.
  struct MovieScope {
    Impl& d;
    std::shared_ptr<const Definition> saved;
    MovieScope(Impl& impl, const rt::DisplayObject& obj);
    ~MovieScope();
    MovieScope(const MovieScope&) = delete;
    MovieScope& operator=(const MovieScope&) = delete;
  };
  std::string baseUrl(const rt::DisplayObject* asker) const;
  static std::string joinUrl(const std::string& base, const std::string& url);
  // One load on its way; `done` runs with the bytes (or nullopt) at the next advance().
  using LoadDone = std::function<void(std::optional<std::vector<std::uint8_t>>&)>;
  bool requestLoad(const LoadRequest& request, LoadDone done);
  void deliverLoads();
  struct Arrived {
    int id = 0;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  std::shared_ptr<std::deque<Arrived>> arrived = std::make_shared<std::deque<Arrived>>();
  std::map<int, LoadDone> loadsPending;
  int nextLoadId = 1;
  static constexpr std::size_t kMaxLoadsPending = 64;
  static constexpr std::size_t kMaxLoadedMovieBytes = std::size_t{256} << 20;
  static constexpr std::size_t kMaxLoadedMovies = 1000;
  std::vector<std::shared_ptr<const Definition>> loadedMovies;  // alive while the player is
  std::map<std::pair<std::size_t, std::size_t>, std::shared_ptr<const Definition>> loadedByContent;
  std::size_t loadedMovieBytes = 0;
  std::shared_ptr<rt::MovieClip> levelClip(int n, bool create);
  std::shared_ptr<rt::DisplayObject> levelOf(rt::DisplayObject& obj);  // its _root
  // A loaded movie, decoded and kept; null when it is not one or the loaded movies' cap is reached.
  std::shared_ptr<const Definition> acceptMovie(const std::vector<std::uint8_t>& bytes);
  // Puts it in place of the clip's content.
  void showMovie(rt::MovieClip& clip, std::shared_ptr<const Definition> movie, const std::string& url);
  void unloadMovie(rt::MovieClip& clip);
  void loadMovie(const std::string& url, const std::shared_ptr<rt::DisplayObject>& target, int level,
                 const std::shared_ptr<rt::DisplayObject>& from);
  void loadVariables(const std::string& url, const std::shared_ptr<rt::DisplayObject>& target, int level,
                     const std::shared_ptr<rt::DisplayObject>& from, std::uint8_t method);

  // SharedObject.getLocal's objects by name, written to storageFolder on flush() and at the end.
  std::string storageFolder;
  std::map<std::string, avm1::ObjectPtr> sharedObjects;
  void flushSharedObjects();  // shared_object.cpp

  // The input field that takes typed text.
  std::weak_ptr<rt::DisplayObject> focusText;
  std::shared_ptr<rt::DisplayObject> findTextField(rt::DisplayObject& obj, double x, double y,
                                                   const Matrix& parentWorld);
  void editFocused(const std::string& insert, bool backspace);
  // Gives the typing focus to `to` (or none), with the fields' onKillFocus and onSetFocus.
  void moveFocus(const std::shared_ptr<rt::DisplayObject>& to);

  // Keys, as the Key object reports them (virtual key codes).
  std::set<int> keysDown;
  int lastKey = 0, lastAscii = 0;
  std::vector<std::weak_ptr<avm1::Object>> keyListeners;
  static int virtualKey(int swfKey);
  static int asciiOf(int swfKey);
  void keyListenersCall(const char* method);

  // Mouse.
  double mouseX = 0, mouseY = 0;
  bool mouseIsDown = false;
  bool mouseInside = false;
  bool cursorShown = true;  // Mouse.hide and Mouse.show
  std::weak_ptr<rt::DisplayObject> hover;    // button or button-like clip under the pointer
  std::weak_ptr<rt::DisplayObject> pressed;  // where the press began
  // ActionScript 3 mouse and keys (avm2_input.cpp): the interactive object under the pointer
  // and where the press began, as that language counts targets.
  std::weak_ptr<rt::DisplayObject> as3Hover, as3Pressed;
  std::shared_ptr<rt::DisplayObject> findAs3Target(rt::MovieClip& mc, double x, double y,
                                                   const Matrix& parentWorld);
  void as3Mouse(const char* type);
  void as3Key(bool down, int swfKey);
  // ActionScript 3 beyond the pointer and the keys (avm2_input.cpp, avm2_text.cpp): the rate
  // a script set, the modifier keys held, double clicks, the wheel, and the focus.
  double scriptFrameRate = 0;  // 0: the movie's own
  int modifierKeys = 0;        // 1 shift, 2 control, 4 alt
  bool as3DoublePress = false;  // the press is the second of a double click
  std::weak_ptr<rt::DisplayObject> as3LastClick;
  void as3Focus(const std::shared_ptr<rt::DisplayObject>& to);
};

}  // namespace movie
