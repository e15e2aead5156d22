#include "avm1_host.h"

#include <algorithm>

#include "avm1/vm.h"

namespace movie {

int Avm1Host::rootFrameCount() const { return static_cast<int>(p_.def->root.frames.size()); }
int Avm1Host::rootCurrentFrame() const { return std::max(p_.root->frame, 0); }
void Avm1Host::rootPlay() { p_.setPlaying(*p_.root, true); }
void Avm1Host::rootStop() { p_.setPlaying(*p_.root, false); }
void Avm1Host::rootGoto(int frame, bool play) {
  p_.goTo(*p_.root, frame, false);
  p_.setPlaying(*p_.root, play);
}
void Avm1Host::startDrag(rt::DisplayObject& obj, bool lockCenter, const Rect* bounds) {
  p_.startDrag(obj, lockCenter, bounds ? std::optional<Rect>(*bounds) : std::nullopt);
}
void Avm1Host::stopAllSounds() {
  if (p_.sink) p_.sink->stopAllSounds();
}
void Avm1Host::trace(const std::string& text) {
  if (p_.hooks.trace) p_.hooks.trace(text);
}
void Avm1Host::openUrl(const std::string& url, const std::string& window) { p_.getUrl(url, window, 0); }
void Avm1Host::fsCommand(const std::string& command, const std::string& argument) {
  if (p_.hooks.fsCommand) p_.hooks.fsCommand(command, argument);
}
void Avm1Host::setQuality(const std::string& q) {
  if (q == "LOW" || q == "MEDIUM" || q == "HIGH" || q == "BEST") quality_ = q;
}
double Avm1Host::stageWidth() const { return p_.stageWidthPx(); }
double Avm1Host::stageHeight() const { return p_.stageHeightPx(); }
double Avm1Host::frameRate() const { return p_.def->header.frameRate; }

void Avm1Host::warn(const std::string& kind, const char* message) { p_.warnings.warn(kind, message); }
void Avm1Host::toggleQuality() {
  if (p_.hooks.toggleQuality) p_.hooks.toggleQuality();
}
int Avm1Host::propertyIndex(const std::string& name) const { return Player::Impl::propertyIndex(name); }
avm1::Value Avm1Host::property(rt::DisplayObject& obj, int index) { return p_.property(obj, index); }
void Avm1Host::setProperty(rt::DisplayObject& obj, int index, const avm1::Value& v) {
  p_.setProperty(obj, index, v);
}
std::string Avm1Host::targetPath(const rt::DisplayObject& obj, bool dots) const {
  return p_.targetPath(obj, dots);
}
std::shared_ptr<rt::DisplayObject> Avm1Host::resolvePath(rt::DisplayObject& base, const std::string& path) {
  return p_.resolvePath(base, path);
}
std::shared_ptr<rt::DisplayObject> Avm1Host::levelOf(rt::DisplayObject& obj) { return p_.levelOf(obj); }
std::shared_ptr<rt::MovieClip> Avm1Host::levelClip(int n, bool create) { return p_.levelClip(n, create); }
Matrix Avm1Host::worldMatrix(const rt::DisplayObject& obj) const { return p_.worldMatrix(obj); }
std::optional<Rect> Avm1Host::objectBounds(const rt::DisplayObject& obj, const Matrix& toSpace) const {
  return p_.objectBounds(obj, toSpace);
}
void Avm1Host::collectClips(rt::DisplayObject& obj, std::vector<std::weak_ptr<rt::DisplayObject>>& out) {
  p_.collectClips(obj, out);
}
void Avm1Host::goTo(rt::MovieClip& clip, int frame, bool viaPlay) { p_.goTo(clip, frame, viaPlay); }
void Avm1Host::setPlaying(rt::MovieClip& clip, bool playing) { p_.setPlaying(clip, playing); }
void Avm1Host::duplicateClip(rt::DisplayObject& source, const std::string& name, int depth) {
  p_.duplicateClip(source, name, depth);
}
std::shared_ptr<rt::DisplayObject> Avm1Host::attachMovie(rt::MovieClip& parent, const std::string& exportName,
                                                         const std::string& name, int depth) {
  return p_.attachMovie(parent, exportName, name, depth);
}
std::shared_ptr<rt::DisplayObject> Avm1Host::createEmptyClip(rt::MovieClip& parent, const std::string& name,
                                                             int depth) {
  return p_.createEmptyClip(parent, name, depth);
}
std::shared_ptr<rt::DisplayObject> Avm1Host::instantiate(rt::MovieClip& parent, int depth,
                                                         const rt::PlaceState& place) {
  return p_.instantiate(parent, depth, place);
}
void Avm1Host::removeClip(rt::DisplayObject& obj) { p_.removeClip(obj); }
void Avm1Host::removeChild(rt::MovieClip& parent, int depth) { p_.removeChild(parent, depth); }
void Avm1Host::getUrl(const std::string& url, const std::string& window, std::uint8_t flags,
                      const std::shared_ptr<rt::DisplayObject>& from) {
  p_.getUrl(url, window, flags, from);
}
bool Avm1Host::openStream(const std::string& url, std::weak_ptr<StreamReceiver> to) {
  if (!p_.hooks.openStream) return false;
  p_.hooks.openStream(url, std::move(to));
  return true;
}
bool Avm1Host::libraryBitmap(std::uint16_t id, BitmapPixels& out) {
  // The renderer decodes the first movie's characters; a loaded movie's ids name others.
  return p_.geometry && p_.def == p_.mainDef && p_.geometry->libraryBitmap(id, out);
}

bool Avm1Host::setCursorShown(bool shown) {
  const bool was = p_.cursorShown;
  p_.cursorShown = shown;
  if (was != shown && p_.hooks.showCursor) p_.hooks.showCursor(shown);
  return was;
}
bool Avm1Host::requestLoad(const LoadRequest& request, LoadDone done) {
  return p_.requestLoad(request, std::move(done));
}
std::string Avm1Host::baseUrl(const rt::DisplayObject* asker) const { return p_.baseUrl(asker); }
std::string Avm1Host::joinUrl(const std::string& base, const std::string& url) const {
  return Player::Impl::joinUrl(base, url);
}
void Avm1Host::loadMovie(const std::string& url, const std::shared_ptr<rt::DisplayObject>& target, int level,
                         const std::shared_ptr<rt::DisplayObject>& from, std::uint8_t method) {
  p_.loadMovie(url, target, level, from, method);
}
void Avm1Host::unloadMovie(rt::MovieClip& clip) { p_.unloadMovie(clip); }
void Avm1Host::loadVariables(const std::string& url, const std::shared_ptr<rt::DisplayObject>& target,
                             int level, const std::shared_ptr<rt::DisplayObject>& from, std::uint8_t method) {
  p_.loadVariables(url, target, level, from, method);
}
std::shared_ptr<const Definition> Avm1Host::acceptMovie(const std::vector<std::uint8_t>& bytes) {
  return p_.acceptMovie(bytes);
}
void Avm1Host::showMovie(rt::MovieClip& clip, std::shared_ptr<const Definition> movie,
                         const std::string& url) {
  p_.showMovie(clip, std::move(movie), url);
}
void Avm1Host::queueMethod(const std::shared_ptr<rt::DisplayObject>& clip, const avm1::Value& method) {
  Player::Impl::Queued q;
  q.target = clip;
  q.method = method;
  p_.queue.push_back(std::move(q));
}
int Avm1Host::addInterval(avm1::Value fn, avm1::Value self, std::vector<avm1::Value> args, double periodMs,
                          bool once) {
  return p_.addInterval(std::move(fn), std::move(self), std::move(args), periodMs, once);
}

}  // namespace movie
