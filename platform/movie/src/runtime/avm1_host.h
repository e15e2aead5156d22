#pragma once
// The Player's side of the script seam for the ActionScript 1 and 2 engine: each request goes
// to the part of the Player that owns what it asks about.
#include "player_impl.h"
#include "script_host.h"

namespace movie {

class Avm1Host final : public ScriptHost {
 public:
  explicit Avm1Host(Player::Impl& p) : p_(p) {}

  int rootFrameCount() const override;
  int rootCurrentFrame() const override;
  void rootPlay() override;
  void rootStop() override;
  void rootGoto(int frame, bool play) override;
  rt::MovieClip* rootClip() override { return p_.root.get(); }
  void startDrag(rt::DisplayObject& obj, bool lockCenter, const Rect* bounds) override;
  using ScriptHost::startDrag;
  void stopDrag() override { p_.dragTarget.reset(); }
  void stopAllSounds() override;
  void trace(const std::string& text) override;
  void openUrl(const std::string& url, const std::string& window) override;
  void fsCommand(const std::string& command, const std::string& argument) override;
  std::string quality() const override { return quality_; }
  void setQuality(const std::string& q) override;
  double stageWidth() const override;
  double stageHeight() const override;
  StageView stageView() const override { return p_.stageView; }
  void setStageView(StageView view) override { p_.stageView = view; }
  double frameRate() const override;
  double clockMs() const override { return p_.clockMs; }
  double mouseX() const override { return p_.mouseX / 20.0; }
  double mouseY() const override { return p_.mouseY / 20.0; }
  bool keyIsDown(int keyCode) const override { return p_.keysDown.contains(keyCode); }

  const Definition& movie() const override { return *p_.def; }
  SoundSink* sink() const override { return p_.sink; }
  void warn(const std::string& kind, const char* message) override;
  void toggleQuality() override;
  std::shared_ptr<rt::MovieClip> root() const override { return p_.root; }
  int propertyIndex(const std::string& name) const override;
  avm1::Value property(rt::DisplayObject& obj, int index) override;
  void setProperty(rt::DisplayObject& obj, int index, const avm1::Value& v) override;
  std::string targetPath(const rt::DisplayObject& obj, bool dots) const override;
  std::shared_ptr<rt::DisplayObject> resolvePath(rt::DisplayObject& base, const std::string& path) override;
  std::shared_ptr<rt::DisplayObject> levelOf(rt::DisplayObject& obj) override;
  std::shared_ptr<rt::MovieClip> levelClip(int n, bool create) override;
  Matrix worldMatrix(const rt::DisplayObject& obj) const override;
  std::optional<Rect> objectBounds(const rt::DisplayObject& obj, const Matrix& toSpace) const override;
  void collectClips(rt::DisplayObject& obj, std::vector<std::weak_ptr<rt::DisplayObject>>& out) override;
  void goTo(rt::MovieClip& clip, int frame, bool viaPlay) override;
  void setPlaying(rt::MovieClip& clip, bool playing) override;
  void duplicateClip(rt::DisplayObject& source, const std::string& name, int depth) override;
  std::shared_ptr<rt::DisplayObject> attachMovie(rt::MovieClip& parent, const std::string& exportName,
                                                 const std::string& name, int depth) override;
  std::shared_ptr<rt::DisplayObject> createEmptyClip(rt::MovieClip& parent, const std::string& name,
                                                     int depth) override;
  std::shared_ptr<rt::DisplayObject> instantiate(rt::MovieClip& parent, int depth,
                                                 const rt::PlaceState& place) override;
  void removeClip(rt::DisplayObject& obj) override;
  void removeChild(rt::MovieClip& parent, int depth) override;
  void getUrl(const std::string& url, const std::string& window, std::uint8_t flags,
              const std::shared_ptr<rt::DisplayObject>& from) override;
  bool openStream(const std::string& url, std::weak_ptr<StreamReceiver> to) override;
  bool setCursorShown(bool shown) override;
  bool requestLoad(const LoadRequest& request, LoadDone done) override;
  std::string baseUrl(const rt::DisplayObject* asker) const override;
  std::string joinUrl(const std::string& base, const std::string& url) const override;
  void loadMovie(const std::string& url, const std::shared_ptr<rt::DisplayObject>& target, int level,
                 const std::shared_ptr<rt::DisplayObject>& from, std::uint8_t method = 0) override;
  void unloadMovie(rt::MovieClip& clip) override;
  void loadVariables(const std::string& url, const std::shared_ptr<rt::DisplayObject>& target, int level,
                     const std::shared_ptr<rt::DisplayObject>& from, std::uint8_t method) override;
  std::shared_ptr<const Definition> acceptMovie(const std::vector<std::uint8_t>& bytes) override;
  void showMovie(rt::MovieClip& clip, std::shared_ptr<const Definition> movie,
                 const std::string& url) override;
  void queueMethod(const std::shared_ptr<rt::DisplayObject>& clip, const avm1::Value& method) override;
  std::string storageFolder() const override { return p_.storageFolder; }
  int addInterval(avm1::Value fn, avm1::Value self, std::vector<avm1::Value> args, double periodMs,
                  bool once) override;
  void clearInterval(int id) override { p_.intervals.erase(id); }
  int lastKey() const override { return p_.lastKey; }
  int lastAscii() const override { return p_.lastAscii; }
  std::shared_ptr<rt::DisplayObject> focusText() const override { return p_.focusText.lock(); }
  void moveFocus(const std::shared_ptr<rt::DisplayObject>& to) override { p_.moveFocus(to); }
  bool definedLook(const rt::TextField& field, TextLook& out) const override {
    return p_.definedLook(field, out);
  }
  // BitmapData: the library bitmaps of the movie being worked on, and drawing into pixels.
  bool libraryBitmap(std::uint16_t id, BitmapPixels& out) override;
  bool drawInto(const rt::DisplayObject& obj, const Matrix& toPixels, const ColorTransform& cx, bool smooth,
                BitmapPixels& into) override {
    return p_.geometry && p_.geometry->drawInto(obj, toPixels, cx, smooth, into);
  }

 private:
  Player::Impl& p_;
  std::string quality_ = "HIGH";
};

}  // namespace movie
