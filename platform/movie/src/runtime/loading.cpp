// Movies and variables that scripts load: levels, loadMovie into clips, unloadMovie and
// loadVariables. The host fetches the bytes (PlayerHooks::load); each loaded movie keeps its
// own Definition, which the clip it shows in holds and the renderer reads its characters from.
#include <QtGlobal>

#include "avm1/url_vars.h"
#include "avm1/vm.h"
#include "movie/decode/decoder.h"
#include "player_impl.h"

namespace movie {

using rt::DisplayObject;
using rt::MovieClip;

namespace {
// Levels hang under _level0 above every depth a script can reach, in level order.
constexpr int kLevelDepthBase = 0x40000000;
constexpr int kMaxLevel = 65535;
}  // namespace

// `url` read against `base` as far as the movie's own address goes: an absolute one stands,
// a relative one replaces the last part of the base's path. The host still checks the result.
std::string Player::Impl::joinUrl(const std::string& base, const std::string& url) {
  const bool absolute =
      url.find("://") != std::string::npos || (!url.empty() && url[0] == '/') || url.rfind("file:", 0) == 0;
  if (absolute || base.empty()) return url;
  const std::string path = base.substr(0, base.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? url : path.substr(0, slash + 1) + url;
}

std::shared_ptr<const Definition> Player::Impl::movieOf(const DisplayObject& obj) const {
  for (const DisplayObject* p = &obj; p; p = p->parent)
    if (const MovieClip* mc = p->asClip(); mc && mc->loaded) return mc->loaded;
  return mainDef;
}

Player::Impl::MovieScope::MovieScope(Impl& impl, const DisplayObject& obj) : d(impl) {
  auto m = impl.movieOf(obj);
  if (m && m != impl.def) {
    saved = std::move(impl.def);
    impl.def = std::move(m);
  }
}

Player::Impl::MovieScope::~MovieScope() {
  if (saved) d.def = std::move(saved);
}

std::string Player::Impl::baseUrl(const DisplayObject* asker) const {
  for (const DisplayObject* p = asker; p; p = p->parent)
    if (const MovieClip* mc = p->asClip(); mc && mc->loaded) return mc->loadedUrl;
  return url;
}

bool Player::Impl::requestLoad(const LoadRequest& request, LoadDone done) {
  if (!hooks.load) {
    warnings.warn("loading not available",
                  "movie: this player loads no movies or data here; the request is dropped");
    return false;
  }
  if (request.url.empty() || request.url.size() > 4096) return false;
  if (loadsPending.size() >= kMaxLoadsPending) {
    warnings.warn("too many loads", "movie: more than 64 loads at once; the rest are dropped");
    return false;
  }
  const int id = nextLoadId++;
  loadsPending.emplace(id, std::move(done));
  std::weak_ptr<std::deque<Arrived>> box = arrived;
  std::weak_ptr<std::size_t> held = arrivedBytes;
  hooks.load(request, [box, held, id](std::optional<std::vector<std::uint8_t>> bytes) {
    auto q = box.lock();
    auto total = held.lock();
    if (!q || !total) return;
    if (bytes && bytes->size() > kMaxArrivedBytes - std::min(*total, kMaxArrivedBytes)) {
      bytes.reset();  // over the cap: the load fails as a missing file would
    } else if (bytes) {
      *total += bytes->size();
    }
    q->push_back({id, std::move(bytes)});
  });
  return true;
}

void Player::Impl::deliverLoads() {
  // Answers that came while delivering wait for the next frame.
  std::deque<Arrived> now;
  now.swap(*arrived);
  for (const auto& a : now)
    if (a.bytes) *arrivedBytes -= std::min(*arrivedBytes, a.bytes->size());
  if (!now.empty()) markDisplayChanged();  // what arrived shows, and its handlers run
  for (auto& a : now) {
    auto it = loadsPending.find(a.id);
    if (it == loadsPending.end()) continue;
    LoadDone done = std::move(it->second);
    loadsPending.erase(it);
    done(a.bytes);
  }
}

std::shared_ptr<MovieClip> Player::Impl::levelClip(int n, bool create) {
  if (n == 0) return root;
  if (n < 0 || n > kMaxLevel) return nullptr;
  if (auto c = root->childAt(kLevelDepthBase + n)) return std::static_pointer_cast<MovieClip>(c);
  if (!create) return nullptr;
  auto clip = std::make_shared<MovieClip>();
  clip->level = n;
  clip->name = "_level" + std::to_string(n);
  clip->timelineOwned = false;
  clip->depthValue = kLevelDepthBase + n;
  clip->parent = root.get();
  root->insert(clip);
  return clip;
}

std::shared_ptr<DisplayObject> Player::Impl::levelOf(DisplayObject& obj) {
  for (DisplayObject* p = &obj; p; p = p->parent)
    if (MovieClip* mc = p->asClip(); mc && mc->level >= 0) return mc->shared_from_this();
  return root;
}

namespace {
// Takes away what a clip shows (its children, its timeline's place), leaving the clip.
void clearContent(Player::Impl& d, MovieClip& clip) {
  std::vector<int> depths;
  for (const auto& c : clip.children) {
    const MovieClip* mc = c->asClip();
    if (!(mc && mc->level > 0)) depths.push_back(c->depthValue);
  }
  for (int depth : depths) d.removeChild(clip, depth);
  if (clip.streamActive && d.sink) d.sink->streamStop(d.soundKey(clip));
  clip.streamActive = false;
  clip.state.clear();
  clip.frame = -1;
  clip.firstActionsPending = false;
}
}  // namespace

std::shared_ptr<const Definition> Player::Impl::acceptMovie(const std::vector<std::uint8_t>& bytes) {
  // The same file loaded again (a menu shown over and over) is the movie already decoded.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::pair<std::size_t, std::size_t> key{bytes.size(), std::hash<std::string_view>()(view)};
  if (auto it = loadedByContent.find(key); it != loadedByContent.end()) return it->second;
  if (loadedMovieBytes + bytes.size() > kMaxLoadedMovieBytes || loadedMovies.size() >= kMaxLoadedMovies) {
    warnings.warn("loaded movies too large",
                  "movie: the loaded movies would take more than 256 MiB or 1,000 files; not loaded");
    return nullptr;
  }
  auto result = decode(bytes);
  if (!result.movie) return nullptr;
  std::shared_ptr<const Definition> m = result.movie;
  loadedMovies.push_back(m);
  loadedByContent.emplace(key, m);
  if (sink) sink->movieOpened(m);  // its sounds are its own
  loadedMovieBytes += bytes.size();
  return m;
}

void Player::Impl::showMovie(MovieClip& clip, std::shared_ptr<const Definition> m, const std::string& from) {
  for (const Frame& f : m->root.frames)
    if (!f.initActions.empty()) hasInitActions = true;
  for (const auto& [id, tl] : m->sprites)
    for (const Frame& f : tl.frames)
      if (!f.initActions.empty()) hasInitActions = true;
  clearContent(*this, clip);
  clip.vars.reset();  // the loaded movie starts with variables of its own
  clip.timeline = &m->root;
  clip.loaded = std::move(m);
  clip.loadedUrl = from;
  clip.charId = 0;  // what it shows is the loaded movie, not a character of the parent's
  clip.playing = true;
  goTo(clip, 0, true);
}

void Player::Impl::unloadMovie(MovieClip& clip) {
  if (clip.level > 0) {
    auto hold = clip.shared_from_this();
    removeChild(*root, clip.depthValue);
    return;
  }
  clearContent(*this, clip);
  clip.vars.reset();
  clip.timeline = nullptr;
  clip.loaded.reset();
}

// The asking clip's variables go with a request whose method is GET (1, in the URL) or POST (2).
void Player::Impl::sendVariables(LoadRequest& req, const std::shared_ptr<DisplayObject>& from,
                                 std::uint8_t method) {
  if (method == 0 || !from || !from->vars) return;
  const std::string vars = avm1::encodeVars(*vm, *from->vars);
  if (method == 2) {
    req.post = true;
    req.body = vars;
  } else if (!vars.empty()) {
    req.url += (req.url.find('?') == std::string::npos ? "?" : "&") + vars;
  }
}

void Player::Impl::loadMovie(const std::string& u, const std::shared_ptr<DisplayObject>& target, int level,
                             const std::shared_ptr<DisplayObject>& from, std::uint8_t method) {
  if (u.empty()) {  // unloadMovie
    std::shared_ptr<MovieClip> clip =
        target ? std::dynamic_pointer_cast<MovieClip>(target) : levelClip(level, false);
    if (clip) unloadMovie(*clip);
    return;
  }
  if (target && !target->asClip()) return;
  LoadRequest req;
  req.url = u;
  req.base = baseUrl(from ? from.get() : nullptr);
  sendVariables(req, from, method);
  std::weak_ptr<DisplayObject> weak = target;
  const bool toLevel = !target;
  const std::string shown = u.substr(0, 200);
  const std::string address = joinUrl(req.base, u);
  requestLoad(req, [this, weak, toLevel, level, shown,
                    address](std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) {
      const std::string m = "movie: \"" + shown + "\" could not be loaded";
      warnings.warn("load failed", m.c_str());
      return;
    }
    std::shared_ptr<MovieClip> clip = toLevel ? nullptr : std::dynamic_pointer_cast<MovieClip>(weak.lock());
    if (!toLevel && (!clip || clip->removed)) return;
    auto m = acceptMovie(*bytes);
    if (!m) {
      const std::string text = "movie: \"" + shown + "\" is not a movie; not loaded";
      warnings.warn("not a movie", text.c_str());
      return;
    }
    if (toLevel) clip = levelClip(level, true);
    if (clip) showMovie(*clip, std::move(m), address);
  });
}

void Player::Impl::loadVariables(const std::string& u, const std::shared_ptr<DisplayObject>& target,
                                 int level, const std::shared_ptr<DisplayObject>& from, std::uint8_t method) {
  if (u.empty()) return;
  LoadRequest req;
  req.url = u;
  req.base = baseUrl(from ? from.get() : nullptr);
  sendVariables(req, from, method);
  std::weak_ptr<DisplayObject> weak = target;
  const bool toLevel = !target;
  requestLoad(req, [this, weak, toLevel, level](std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return;
    std::shared_ptr<DisplayObject> obj = toLevel ? levelClip(level, true) : weak.lock();
    if (!obj || obj->removed) return;
    const std::string text(bytes->begin(), bytes->end());
    avm1::decodeVarsInto(*vm, avm1::Value::clip(obj), text);
    if (obj->clipEvents & rt::kEventData) queueClipEvent(*obj, rt::kEventData);
  });
}

}  // namespace movie
