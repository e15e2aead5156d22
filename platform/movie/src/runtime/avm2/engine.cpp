#include "engine.h"

#include <QtGlobal>

#include "../display_object.h"
#include "../script_host.h"
#include "movie/decode/script_records.h"
#include "movie/decode/tag_codes.h"
#include "display.h"
#include "media.h"
#include "vm.h"

namespace movie::avm2 {

Engine::Engine(ScriptHost& host, EngineLimits limits) {
  VmLimits l;
  l.callDepth = std::clamp<std::size_t>(limits.callDepth, 16, 1024);
  vm_ = std::make_unique<Vm>(host, l);
  // The stage's node answers for the stage object: events along the list reach it there.
  if (rt::MovieClip* s = host.stageClip(); s && s != host.rootClip()) s->as3 = vm_->stage;
}

Engine::~Engine() = default;

void Engine::resetBudget(std::size_t instructions) { vm_->resetBudget(instructions); }
bool Engine::exhausted() const { return vm_->exhausted(); }

void Engine::loadTag(const TagRef& tag) {
  const auto block = readAbcBlock(tag);
  if (!block) {
    issues_.push_back("the DoABC tag at byte " + std::to_string(tag.offset) + " is cut short");
    qWarning("movie script (AS3): %s", issues_.back().c_str());
    return;
  }
  const std::size_t skip = tag.body.size() - block->abc.size();
  const bool lazy = block->lazy;
  AbcResult parsed = parseAbc(block->abc);
  if (!parsed.file) {
    issues_.push_back("the ABC block at byte " + std::to_string(tag.offset + skip) + " is damaged at byte " +
                      std::to_string(tag.offset + skip + parsed.error.offset) + ": " + parsed.error.detail);
    qWarning("movie script (AS3): %s; its scripts do not run", issues_.back().c_str());
    return;
  }
  std::string error;
  if (!vm_->load(*parsed.file, lazy, error)) {
    issues_.push_back("the ABC block at byte " + std::to_string(tag.offset + skip) +
                      " cannot be loaded: " + error);
    qWarning("movie script (AS3): %s", issues_.back().c_str());
  }
}

void Engine::enterFrame(const Timeline& root, int index) {
  // Nothing a script throws may leave the engine: the player goes on.
  try {
    enterFrameUnguarded(root, index);
  } catch (const Thrown& t) {
    vm_->reportUncaught(t.value);
  } catch (const Abort&) {
    qWarning("movie script (AS3): a frame's scripts ran too long and were stopped");
  }
}

void Engine::loadFrame(const Frame& frame) {
  for (const TagRef& t : frame.tags) {
    if (t.code == tag::DoABC || t.code == tag::DoABCDefine) {
      loadTag(t);
    } else if (t.code == tag::SymbolClass) {
      for (auto& [id, name] : readSymbolClass(t)) {
        if (id == 0)
          documentClass_ = std::move(name);
        else
          vm_->symbolClasses[id] = QString::fromStdString(name);
      }
    }
  }
}

void Engine::enterFrameUnguarded(const Timeline& root, int index) {
  if (index < 0 || std::size_t(index) >= root.frames.size()) return;
  while (loadedFrames_ <= std::size_t(index)) loadFrame(root.frames[loadedFrames_++]);
  if (!documentBuilt_ && !documentClass_.empty()) buildDocument();
  syncDisplay(*vm_);
  broadcast(*vm_, QStringLiteral("frameConstructed"));
  constructedThisTick_ = true;
  auto it = vm_->frameScripts.find(index);
  if (it != vm_->frameScripts.end() && vm_->document && !vm_->exhausted()) {
    const Value fn = it->second;
    vm_->callReported(fn, Value::object(vm_->document), {});
  }
}

void Engine::buildDocument() {
  documentBuilt_ = true;
  Class* c = nullptr;
  try {
    c = vm_->findClass(QString::fromStdString(documentClass_));
  } catch (const Thrown& t) {
    vm_->reportUncaught(t.value);
    return;
  } catch (const Abort&) {
    return;
  }
  if (!c) {
    qWarning("movie script (AS3): the document class %s is not defined", documentClass_.c_str());
    return;
  }
  if (!c->isSubclassOf(vm_->cDisplayObject)) {
    qWarning("movie script (AS3): the document class %s is no display object", documentClass_.c_str());
    return;
  }
  // The root is the document: it is in place before its constructor runs, so the
  // constructor's stop() and addFrameScript reach the root timeline.
  ObjRef doc = vm_->newObject(c);
  vm_->document = doc;
  if (rt::MovieClip* root = vm_->host.rootClip()) bindDocument(*vm_, doc, *root);
  if (!c->iinit) return;
  try {
    vm_->invoke(*c->iinit, Value::object(doc), {}, c->scope);
  } catch (const Thrown& t) {
    vm_->reportUncaught(t.value);
  } catch (const Abort&) {
    qWarning("movie script (AS3): a frame's scripts ran too long and were stopped");
  }
}

void Engine::tick() {
  if (vm_->exhausted()) return;
  try {
    constructedThisTick_ = false;
    broadcast(*vm_, QStringLiteral("enterFrame"));
    vm_->runTimers();
    tickMedia(*vm_);
  } catch (const Thrown& t) {
    vm_->reportUncaught(t.value);
  } catch (const Abort&) {
    qWarning("movie script (AS3): a frame's scripts ran too long and were stopped");
  }
}

}  // namespace movie::avm2

namespace movie::avm2 {

void Engine::frameDone() {
  if (vm_->exhausted()) return;
  try {
    syncDisplay(*vm_);
    if (!constructedThisTick_) broadcast(*vm_, QStringLiteral("frameConstructed"));
    broadcast(*vm_, QStringLiteral("exitFrame"));
  } catch (const Thrown& t) {
    vm_->reportUncaught(t.value);
  } catch (const Abort&) {
    qWarning("movie script (AS3): a frame's scripts ran too long and were stopped");
  }
}

}  // namespace movie::avm2

namespace movie::avm2 {

namespace {
template <typename F>
void guarded(Vm& vm, F&& f) {
  if (vm.exhausted()) return;
  try {
    f();
  } catch (const Thrown& t) {
    vm.reportUncaught(t.value);
  } catch (const Abort&) {
    qWarning("movie script (AS3): an input event's scripts ran too long and were stopped");
  }
}
}  // namespace

void Engine::mouse(const std::string& type, rt::DisplayObject* target, double stageX, double stageY,
                   bool buttonDown, int modifiers, int delta) {
  guarded(*vm_, [&] {
    mouseEvent(*vm_, QString::fromStdString(type), target, stageX, stageY, buttonDown, modifiers, delta);
  });
}

bool Engine::doubleClickEnabled(rt::DisplayObject& node) const { return wantsDoubleClicks(node); }

void Engine::typed(rt::DisplayObject& field, const std::string& insert, bool backspace) {
  if (field.kind != rt::DisplayObject::Kind::Text) return;
  guarded(*vm_, [&] {
    typeInto(*vm_, static_cast<rt::TextField&>(field), QString::fromStdString(insert), backspace);
  });
}

void Engine::focusChanged(rt::DisplayObject* from, rt::DisplayObject* to) {
  guarded(*vm_, [&] { focusEvents(*vm_, from, to); });
}

void Engine::clipFrame(rt::MovieClip& clip, int frame) {
  guarded(*vm_, [&] {
    ObjRef o = std::static_pointer_cast<Object>(clip.as3.lock());
    if (!o && vm_->symbolClasses.contains(clip.charId)) o = wrapNode(*vm_, clip);
    if (!o) return;
    Value* scripts = o->dyn.find(QStringLiteral("__frameScripts"));
    if (!scripts || !scripts->isObject() || frame < 0 || std::size_t(frame) >= scripts->o->elems.size())
      return;
    const Value fn = scripts->o->elems[std::size_t(frame)];
    if (fn.isObject()) vm_->callReported(fn, Value::object(o), {});
  });
}

void Engine::timelineRemoving(rt::DisplayObject& child) {
  guarded(*vm_, [&] { removingFromTimeline(*vm_, child); });
}

void Engine::stageResized() {
  guarded(*vm_, [&] {
    if (!vm_->stage) return;
    auto ev = vm_->newObject(vm_->cEvent);
    ev->text = QStringLiteral("resize");
    ev->dyn.set(QStringLiteral("bubbles"), Value::boolean(false));
    ev->dyn.set(QStringLiteral("cancelable"), Value::boolean(false));
    dispatchOn(*vm_, Value::object(vm_->stage), Value::object(ev));
  });
}

void Engine::tab(bool backwards) {
  guarded(*vm_, [&] { tabFocus(*vm_, backwards); });
}

void Engine::key(bool down, int keyCode, int charCode, int modifiers) {
  guarded(*vm_, [&] { keyEvent(*vm_, down, keyCode, charCode, modifiers); });
}

}  // namespace movie::avm2
