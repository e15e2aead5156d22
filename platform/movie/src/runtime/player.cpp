#include "movie/runtime/player.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <functional>

#include "avm1/netstream.h"
#include "avm1/lib.h"
#include "avm1/vm.h"
#include "avm2/engine.h"
#include "avm1_host.h"
#include "avm2_host.h"
#include "movie/decode/character.h"
#include "movie/decode/control_records.h"
#include "movie/decode/edit_text.h"
#include "movie/decode/tag_codes.h"
#include "player_impl.h"

namespace movie {

using rt::DepthState;
using rt::DisplayObject;
using rt::MovieClip;
using rt::PlaceState;

Player::Impl::Impl(Player& o, std::shared_ptr<const Definition> movie) : owner(o), def(std::move(movie)) {
  mainDef = def;
  version = def->header.version;
  background = def->background;
  viewWidth = static_cast<int>(std::lround(def->header.frameSize.width() / 20.0));
  viewHeight = static_cast<int>(std::lround(def->header.frameSize.height() / 20.0));
  auto scan = [&](const Timeline& tl) {
    for (const Frame& f : tl.frames)
      if (!f.initActions.empty()) hasInitActions = true;
  };
  scan(def->root);
  for (const auto& [id, tl] : def->sprites) scan(tl);
  avm1Host = std::make_unique<Avm1Host>(*this);
  vm = std::make_unique<avm1::Vm>(*avm1Host, version);
  root = std::make_shared<MovieClip>();
  root->timeline = &def->root;
  root->name = "_level0";
  root->revision = displayRevision;
  treeTop = root;
  if (def->avm2) {
    treeTop = std::make_shared<MovieClip>();
    treeTop->timelineOwned = false;
    treeTop->playing = false;
    treeTop->frame = 0;
    treeTop->revision = displayRevision;
    // ActionScript 3 knows the main timeline as the first root a player makes.
    root->name = "root1";
    root->parent = treeTop.get();
    treeTop->insert(root);
    scriptHost = std::make_unique<Avm2Host>(*this);
    avm2::EngineLimits limits;
    if (def->scriptLimits) limits.callDepth = def->scriptLimits->maxRecursionDepth;
    avm2 = std::make_unique<avm2::Engine>(*scriptHost, limits);
  }
}

Player::Impl::~Impl() {
  flushSharedObjects();  // what the movie kept, while the script engine can still read it
  vm->sharedObjects.clear();
  loadsPending.clear();
  // Children first, so that unload bookkeeping never sees a half-destroyed parent.
  if (treeTop != root) {
    root->parent = nullptr;
    treeTop->children.clear();
  }
  treeTop.reset();
  root.reset();
  queue.clear();
  vm.reset();
  avm2.reset();
}

// ---- Player ---------------------------------------------------------------------------

Player::Player(std::shared_ptr<const Definition> movie)
    : d_(std::make_unique<Impl>(*this, std::move(movie))) {}

Player::~Player() {
  d_.reset();  // the movie may still talk to its sink and geometry while it ends
}

const Definition& Player::definition() const { return *d_->def; }
void Player::setHooks(PlayerHooks hooks) { d_->hooks = std::move(hooks); }
void Player::setSoundSink(SoundSink* sink) {
  d_->sink = sink;
  if (sink) sink->movieOpened(d_->def);
}
void Player::setGeometry(const ShapeGeometry* geometry) { d_->geometry = geometry; }
void Player::shareSoundSink(std::shared_ptr<SoundSink> sink) {
  setSoundSink(sink.get());
  sinkOwner_ = std::move(sink);
}
void Player::shareGeometry(std::shared_ptr<const ShapeGeometry> geometry) {
  d_->geometry = geometry.get();
  geometryOwner_ = std::move(geometry);
}
void Player::setInstructionBudget(std::size_t actions) { d_->budget = std::max<std::size_t>(actions, 1); }
void Player::setLoop(bool loop) { d_->loop = loop; }
void Player::setUrl(const std::string& url) { d_->url = url; }
void Player::setStorageFolder(const std::string& folder) { d_->storageFolder = folder; }
bool Player::loop() const { return d_->loop; }

void Player::start() {
  if (d_->started) return;
  d_->started = true;
  d_->markDisplayChanged();
  d_->resetBudget();
  d_->goTo(*d_->root, 0, true);
  d_->runQueue();
  if (d_->avm2) d_->avm2->frameDone();
}

int Player::frameCount() const { return static_cast<int>(d_->def->root.frames.size()); }
int Player::currentFrame() const { return std::max(d_->root->frame, 0); }
bool Player::playing() const { return d_->root->playing; }

void Player::play() {
  start();
  d_->setPlaying(*d_->root, true);
}

void Player::stop() {
  start();
  d_->setPlaying(*d_->root, false);
}

void Player::gotoFrame(int frame) {
  start();
  d_->markDisplayChanged();
  d_->resetBudget();
  d_->goTo(*d_->root, frame, false);
  d_->runQueue();
}

void Player::advance() {
  Impl& d = *d_;
  if (!d.started) {
    start();
    return;
  }
  d.resetBudget();
  std::vector<std::weak_ptr<DisplayObject>> clips;
  d.collectClips(*d.treeTop, clips);
  // A root a script took off the stage plays on.
  if (!d.root->parent && d.treeTop != d.root) d.collectClips(*d.root, clips);
  for (auto& w : clips) {
    auto obj = w.lock();
    if (!obj || obj->removed) continue;
    MovieClip* clip = obj->asClip();
    if (clip && clip->playing && clip->timeline) {
      const int count = static_cast<int>(clip->timeline->frames.size());
      int next = clip->frame + 1;
      if (next >= count) {
        if (clip == d.root.get() && !d.loop) {
          d.setPlaying(*clip, false);
          next = clip->frame;
        } else {
          next = 0;
        }
      }
      if (next != clip->frame) d.goTo(*clip, next, true);
    }
    if (obj->clipEvents & rt::kEventEnterFrame) d.queueClipEvent(*obj, rt::kEventEnterFrame);
    if (clip) d.enqueueHandler(*obj, "onEnterFrame");
  }
  // ActionScript 3 runs every frame (events, timers, its own loads and streams).
  if (d.avm2) d.markDisplayChanged();
  if (d.avm2) d.avm2->tick();
  d.deliverLoads();  // after the step, so that a movie loaded now shows its first frame
  d.runQueue();
  if (d.avm2) d.avm2->frameDone();
  d.runIntervals();
  if (d.vm && !d.vm->netStreams.empty()) d.markDisplayChanged();  // their pictures move on
  if (d.vm && !d.vm->netStreams.empty())
    avm1::tickNetStreams(*d.vm, 1000.0 / std::max(1.0, d.owner.frameRate()));
  d.runQueue();
}

double Player::frameRate() const {
  return d_->scriptFrameRate > 0 ? d_->scriptFrameRate : d_->def->header.frameRate;
}
Rect Player::stage() const { return d_->def->header.frameSize; }
Rgba Player::background() const { return d_->background; }
bool Player::scriptsEnabled() const { return !d_->def->avm2; }
const DisplayNode& Player::root() const { return *d_->treeTop; }

std::string Player::variable(const std::string& path) {
  start();
  d_->markDisplayChanged();  // a getter may run
  const avm1::Value v = d_->vm->getVariable(path, *d_->root);
  return v.isUndefined() ? std::string() : d_->vm->toString(v);
}

void Player::setVariable(const std::string& path, const std::string& value) {
  start();
  d_->markDisplayChanged();
  d_->vm->setVariable(path, *d_->root, avm1::Value(value));
  if (d_->fieldsToSync()) d_->syncTextFields(*d_->root);
}

std::uint64_t Player::framesApplied() const { return d_->framesApplied; }

bool Player::streamPacing() const { return d_->root->streamActive && d_->root->playing; }

std::optional<int> Player::streamTargetFrame() const {
  if (!streamPacing() || !d_->sink) return std::nullopt;
  const auto heard = d_->sink->streamClock(0);
  if (!heard) return std::nullopt;
  return d_->root->streamFirstFrame + avm1::clampToInt(std::min(*heard, 1e9));
}

}  // namespace movie
