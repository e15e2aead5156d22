#pragma once
// The Player's inner state. Its three parts own their state in headers of their own:
// timeline_part.h (display lists, playhead, snapshots, seeking), input_part.h (hover, press,
// keys, text focus, hit tests) and scripts_part.h (action queue, intervals, the script engines
// and the seam they stand on). What stays here is shared by all three: the movie, the hooks to
// the host program and the movies that scripts load.
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <vector>

#include "display_object.h"
#include "input_part.h"
#include "movie/decode/definition.h"
#include "movie/runtime/player.h"
#include "movie/sound_sink.h"
#include "scripts_part.h"
#include "timeline_part.h"
#include "warn_log.h"

namespace movie {

struct Player::Impl : TimelinePart, InputPart, ScriptsPart {
  explicit Impl(Player& owner, std::shared_ptr<const Definition> movie);
  ~Impl();

  Player& owner;
  rt::WarnLog warnings;  // declared early: it outlives the VM and says its counts last
  std::shared_ptr<const Definition> def;
  std::uint8_t version = 0;
  PlayerHooks hooks;
  SoundSink* sink = nullptr;
  const ShapeGeometry* geometry = nullptr;
  bool loop = true;
  bool started = false;
  Rgba background;
  std::string url;  // the movie's address, for _url

  // ---- the stage view (stage_view.cpp) ----
  // How the stage fits the control's view, and that view's size in pixels (the movie's own
  // size until the control tells one).
  StageView stageView;
  int viewWidth = 0, viewHeight = 0;
  // Stage.width and stageWidth: the view's size under "noScale", else the first movie's.
  double stageWidthPx() const;
  double stageHeightPx() const;

  // ---- timeline part (timeline.cpp) ----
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
  void detach(rt::DisplayObject& obj, const std::shared_ptr<rt::DisplayObject>& top);
  // A character placed inside itself, or nested absurdly deep: never built.
  bool nestsTooDeep(const rt::DisplayObject& parent, std::uint16_t characterId) const;
  // Moves `clip` to frame `target` (clamped). `viaPlay`: the next frame in normal playing, so
  // its sounds start.
  void goTo(rt::MovieClip& clip, int target, bool viaPlay, bool queueActions = true);
  void frameSounds(rt::MovieClip& clip, const Frame& frame, int index, bool start);
  SoundSink::TimelineKey soundKey(const rt::MovieClip& clip) const;

  // ---- input part (input.cpp, avm2_input.cpp) ----
  const rt::ButtonDef* buttonDef(std::uint16_t id);
  void setMouseState(rt::DisplayObject& obj, rt::DisplayObject::MouseState s);
  void buildButtonState(rt::Button& b);
  // The objects of the records of `b` that `bit` (a ButtonRecord state) shows, made as children
  // of `into` and kept in `list` by depth.
  void buildRecords(rt::Button& b, std::uint8_t bit, rt::DisplayObject& into,
                    std::vector<std::shared_ptr<rt::DisplayObject>>& list);
  // ActionScript 3's view of a button from the file: its four states as objects of their own.
  void makeButtonStates(rt::Button& b);
  void setButtonState(rt::Button& b, int state, rt::DisplayObject* to);
  bool hitTest(const rt::DisplayObject& obj, double x, double y, bool buttonHitArea) const;
  bool hitCharacter(std::uint16_t id, std::uint16_t ratio, double x, double y, int nesting = 0) const;
  std::optional<Rect> characterBounds(std::uint16_t id) const;
  std::optional<Rect> objectBounds(const rt::DisplayObject& obj, const Matrix& toSpace) const;
  std::shared_ptr<rt::DisplayObject> findMouseTarget(rt::DisplayObject& obj, double x, double y,
                                                     const Matrix& parentWorld);
  void buttonTransition(rt::DisplayObject& target, std::uint16_t condition, std::uint32_t clipEvent,
                        int soundSlot);
  void updateHover();
  void broadcastMouse(std::uint32_t event, const char* handler);
  std::shared_ptr<rt::DisplayObject> findTextField(rt::DisplayObject& obj, double x, double y,
                                                   const Matrix& parentWorld);
  void editFocused(const std::string& insert, bool backspace);
  // Gives the typing focus to `to` (or none), with the fields' onKillFocus and onSetFocus.
  void moveFocus(const std::shared_ptr<rt::DisplayObject>& to);
  static int virtualKey(int swfKey);
  static int asciiOf(int swfKey);
  void keyListenersCall(const char* method);
  std::shared_ptr<rt::DisplayObject> findAs3Target(rt::MovieClip& mc, double x, double y,
                                                   const Matrix& parentWorld);
  // The interactive object under the stage point (twips); null: the stage.
  std::shared_ptr<rt::DisplayObject> as3TargetAt(double x, double y);
  void as3Mouse(const char* type);
  void as3Key(bool down, int swfKey);

  // ---- scripts part (scripts.cpp) ----
  void resetBudget();
  void queueFrame(rt::MovieClip& clip, int frame);
  void queueFirstFrames(rt::MovieClip& clip);
  void queueClipEvent(rt::DisplayObject& obj, std::uint32_t event, std::uint8_t key = 0,
                      const std::shared_ptr<rt::DisplayObject>& hold = nullptr);
  // Queues the handler method `name` of obj, if the movie set one.
  void enqueueHandler(rt::DisplayObject& obj, const char* name);
  bool hasMouseHandlers(rt::DisplayObject& obj);
  void runQueue();
  void runAvm2Frames();
  int addInterval(avm1::Value fn, avm1::Value self, std::vector<avm1::Value> args, double periodMs,
                  bool once);
  void runIntervals();
  void collectClips(rt::DisplayObject& obj, std::vector<std::weak_ptr<rt::DisplayObject>>& out);
  void syncTextFields(rt::DisplayObject& obj);
  bool fieldsToSync() const;
  void flushSharedObjects();

  // What scripts ask of clips (clip_host.cpp).
  static int propertyIndex(const std::string& name);
  Matrix worldMatrix(const rt::DisplayObject& obj) const;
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
  std::string dropTargetOf(const rt::DisplayObject& dragged);
  // Counts what changed the display tree (places, removals, moves, script runs, video
  // frames), so that the renderer reads the tree again only after a change. A change is
  // marked where it is made or, for scripts and input, around the call that may make it.
  std::shared_ptr<std::uint64_t> displayRevision = std::make_shared<std::uint64_t>(0);
  void markDisplayChanged() { ++*displayRevision; }

  // ---- movies and data that scripts load (loading.cpp) ----
  std::shared_ptr<const Definition> mainDef;  // the first movie; `def` is the one being worked on
  std::shared_ptr<const Definition> movieOf(const rt::DisplayObject& obj) const;
  // A placed field's look as its definition gives it, for both script engines (avm2_text.cpp).
  bool definedLook(const rt::TextField& field, TextLook& out) const;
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
  // The bytes of answers waiting in `arrived`: past the cap a further answer counts as failed,
  // so a movie that asks for big files many times at once cannot hold them all.
  static constexpr std::size_t kMaxArrivedBytes = std::size_t{256} << 20;
  std::shared_ptr<std::size_t> arrivedBytes = std::make_shared<std::size_t>(0);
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
                 const std::shared_ptr<rt::DisplayObject>& from, std::uint8_t method = 0);
  void sendVariables(LoadRequest& req, const std::shared_ptr<rt::DisplayObject>& from, std::uint8_t method);
  void loadVariables(const std::string& url, const std::shared_ptr<rt::DisplayObject>& target, int level,
                     const std::shared_ptr<rt::DisplayObject>& from, std::uint8_t method);
  // ActionScript 3 beyond the pointer and the keys (avm2_input.cpp, avm2_text.cpp): the rate
  // a script set, the modifier keys held, double clicks, the wheel, and the focus.
  double scriptFrameRate = 0;   // 0: the movie's own
  int modifierKeys = 0;         // 1 shift, 2 control, 4 alt
  bool as3DoublePress = false;  // the press is the second of a double click
  std::weak_ptr<rt::DisplayObject> as3LastClick;
  void as3Focus(const std::shared_ptr<rt::DisplayObject>& to);
};

}  // namespace movie
