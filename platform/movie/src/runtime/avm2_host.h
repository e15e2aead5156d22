#pragma once
// The Player's side of the script seam for the ActionScript 3 engine.
#include <QtGlobal>
#include <algorithm>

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
    if (!tag || tag->code != 14) return false;
    if (!p_.sink) return true;
    const int n = std::clamp(loops, 1, 65535);
    // SOUNDINFO: only HasLoops when more than once.
    const std::uint8_t once[] = {0}, looped[] = {0x04, std::uint8_t(n & 0xFF), std::uint8_t(n >> 8)};
    if (n > 1) p_.sink->startSound(*tag, looped);
    else p_.sink->startSound(*tag, once);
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
  double stageWidth() const override { return p_.def->header.frameSize.width() / 20.0; }
  double stageHeight() const override { return p_.def->header.frameSize.height() / 20.0; }
  double frameRate() const override { return p_.def->header.frameRate; }
  double clockMs() const override { return p_.clockMs; }
  double mouseX() const override { return p_.mouseX / 20.0; }
  double mouseY() const override { return p_.mouseY / 20.0; }
  bool keyIsDown(int keyCode) const override { return p_.keysDown.contains(keyCode); }

 private:
  Player::Impl& p_;
  std::string quality_ = "HIGH";
};

}  // namespace movie
