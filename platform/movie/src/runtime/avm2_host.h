#pragma once
// The Player's side of the script seam for the ActionScript 3 engine.
#include <QtGlobal>
#include <algorithm>

#include "movie/decode/tag_codes.h"
#include "player_impl.h"
#include "script_host.h"

namespace movie {

class Avm2Host final : public ScriptHost {
 public:
  explicit Avm2Host(Player::Impl& p) : p_(p) {}
  int rootFrameCount() const override { return static_cast<int>(p_.def->root.frames.size()); }
  int rootCurrentFrame() const override { return std::max(p_.root->frame, 0); }
  void rootPlay() override { p_.setPlaying(*p_.root, true); }
  void rootStop() override { p_.setPlaying(*p_.root, false); }
  void rootGoto(int frame, bool play) override {
    p_.goTo(*p_.root, frame, false);
    p_.setPlaying(*p_.root, play);
  }
  rt::MovieClip* rootClip() override { return p_.root.get(); }
  rt::MovieClip* stageClip() override { return p_.treeTop.get(); }
  rt::DisplayObject* buttonState(rt::DisplayObject& button, int state) override {
    if (button.kind != rt::DisplayObject::Kind::Button || state < 0 || state > 3) return nullptr;
    auto& b = static_cast<rt::Button&>(button);
    p_.makeButtonStates(b);
    return b.states[std::size_t(state)].get();
  }
  void setButtonState(rt::DisplayObject& button, int state, rt::DisplayObject* to) override {
    if (button.kind == rt::DisplayObject::Kind::Button)
      p_.setButtonState(static_cast<rt::Button&>(button), state, to);
  }
  const Definition& movie() const override { return *p_.def; }
  void clipGoto(rt::MovieClip& clip, int frame, bool play) override {
    const int count = clip.timeline ? static_cast<int>(clip.timeline->frames.size()) : 0;
    if (count > 0) p_.goTo(clip, std::clamp(frame, 0, count - 1), false);
    p_.setPlaying(clip, play && count > 1);
  }
  void clipSetPlaying(rt::MovieClip& clip, bool playing) override {
    p_.setPlaying(clip, playing && clip.timeline && clip.timeline->frames.size() > 1);
  }
  void startDrag(rt::DisplayObject& obj, bool lockCenter, const Rect* bounds) override {
    p_.startDrag(obj, lockCenter, bounds ? std::optional<Rect>(*bounds) : std::nullopt);
  }
  void stopDrag() override { p_.dragTarget.reset(); }
  bool playSound(std::uint16_t id, int loops) override {
    const TagRef* tag = p_.def->library.find(id);
    if (!tag || tag->code != tag::DefineSound) return false;
    if (!p_.sink) return true;
    const int n = std::clamp(loops, 1, 65535);
    // SOUNDINFO: only HasLoops when more than once.
    const std::uint8_t once[] = {0}, looped[] = {0x04, std::uint8_t(n & 0xFF), std::uint8_t(n >> 8)};
    if (n > 1)
      p_.sink->startSound(*tag, looped);
    else
      p_.sink->startSound(*tag, once);
    return true;
  }
  void stopAllSounds() override {
    if (p_.sink) p_.sink->stopAllSounds();
  }
  bool contentBounds(const rt::DisplayObject& obj, const Matrix& toSpace, Rect& out) const override {
    const auto b = p_.objectBounds(obj, toSpace);
    if (b) out = *b;
    return b.has_value();
  }
  bool hitsContent(const rt::DisplayObject& obj, double x, double y) const override {
    return p_.hitTest(obj, x, y, true);
  }
  void trace(const std::string& text) override {
    if (p_.hooks.trace) p_.hooks.trace(text);
  }
  void openUrl(const std::string& url, const std::string& window) override { p_.getUrl(url, window, 0); }
  void fsCommand(const std::string& command, const std::string& argument) override {
    if (p_.hooks.fsCommand) p_.hooks.fsCommand(command, argument);
  }
  std::string quality() const override { return quality_; }
  void setQuality(const std::string& q) override {
    static const char* const names[] = {"LOW", "MEDIUM", "HIGH", "BEST"};
    for (int i = 0; i < 4; ++i)
      if (q == names[i]) {
        quality_ = q;
        if (p_.hooks.setQuality) p_.hooks.setQuality(static_cast<Quality>(i));
      }
  }
  double stageWidth() const override { return p_.stageWidthPx(); }
  double stageHeight() const override { return p_.stageHeightPx(); }
  StageView stageView() const override { return p_.stageView; }
  void setStageView(StageView view) override { p_.stageView = view; }
  double frameRate() const override { return p_.def->header.frameRate; }
  double clockMs() const override { return p_.clockMs; }
  double mouseX() const override { return p_.mouseX / 20.0; }
  double mouseY() const override { return p_.mouseY / 20.0; }
  bool keyIsDown(int keyCode) const override { return p_.keysDown.contains(keyCode); }
  // Text, focus and pacing (avm2_text.cpp).
  void setFrameRate(double fps) override;
  double playingFrameRate() const override { return p_.owner.frameRate(); }
  std::uint16_t embeddedFont(const std::string& name, bool bold, bool italic) const override;
  bool textSize(const TextLook& look, const std::string& text, double& w, double& h) const override;
  bool definedLook(const rt::TextField& field, TextLook& out) const override {
    return p_.definedLook(field, out);
  }
  rt::DisplayObject* focus() const override;
  void setFocus(rt::DisplayObject* to) override;
  bool libraryBitmap(std::uint16_t id, BitmapPixels& out) override {
    return p_.geometry && p_.geometry->libraryBitmap(id, out);
  }
  bool drawInto(const rt::DisplayObject& obj, const Matrix& toPixels, const ColorTransform& cx, bool smooth,
                BitmapPixels& into) override {
    return p_.geometry && p_.geometry->drawInto(obj, toPixels, cx, smooth, into);
  }

  // Loading and media (avm2_media_host.cpp).
  bool fetch(const std::string& url, bool post, const std::string& body, Fetched done) override;
  bool refusesUrl(const std::string& url) const override;
  std::string movieUrl() const override { return p_.url; }
  std::string resolveUrl(const std::string& url) const override { return Player::Impl::joinUrl(p_.url, url); }
  bool showMovieBytes(rt::MovieClip& clip, const std::vector<std::uint8_t>& bytes, const std::string& url,
                      LoadedMovie& info) override;
  void unloadMovie(rt::MovieClip& clip) override;
  std::string storageFolder() const override { return p_.storageFolder; }
  bool playOwnedSound(std::uintptr_t owner, std::uint16_t id, int loops, double startMs) override;
  void playLoadedSound(std::uintptr_t owner, std::shared_ptr<const std::vector<std::uint8_t>> defineSound,
                       int loops, double startMs) override;
  void setSoundLevels(std::uintptr_t owner, double left, double right) override;
  void stopOwnedSound(std::uintptr_t owner) override;
  double embeddedSoundMs(std::uint16_t id) const override;
  bool openStream(const std::string& url, std::weak_ptr<StreamReceiver> to) override;
  void advanceStream(video::FlvStream& stream, double ms) override;
  void closeStream(video::FlvStream& stream) override;

 private:
  Player::Impl& p_;
  // Sounds the scripts loaded: the sink reads their bytes while they play, so they stay.
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> loadedSounds_;
  std::size_t loadedSoundBytes_ = 0;
  std::string quality_ = "HIGH";
};

}  // namespace movie
