// The few flash.* classes a document class needs to be built and to drive its timeline:
// EventDispatcher and Event, the display classes as far as the root and the stage, and the
// outside requests (navigateToURL, fscommand) through the host's allow-list. The display
// list, events and media classes proper are a later room.
#include <cmath>

#include "../script_host.h"
#include "../stage_view.h"
#include "movie/decode/definition.h"
#include "display.h"
#include "library.h"
#include "media.h"

namespace movie::avm2 {
using namespace lib;

namespace {

Value doLoaderInfo(Vm& vm, const Value& self, Args) {
  if (!self.isObject()) return Value::null();
  Value* li = self.o->dyn.find(QStringLiteral("__loaderInfo"));
  if (li) return *li;
  Class* info = vm.findClass(QStringLiteral("flash.display.LoaderInfo"));
  auto o = info ? vm.newObject(info) : vm.newPlain();
  o->dyn.set(QStringLiteral("parameters"), Value::object(vm.newPlain()));
  o->dyn.set(QStringLiteral("url"), Value::string(QString::fromStdString(vm.host.movieUrl())));
  o->dyn.set(QStringLiteral("frameRate"), Value::number(vm.host.frameRate()));
  // The movie's own: its stage size, the document as content; no Loader made it.
  o->dyn.set(QStringLiteral("loaderURL"), Value::string(QString::fromStdString(vm.host.movieUrl())));
  const Rect frame = vm.host.movie().header.frameSize;
  o->dyn.set(QStringLiteral("width"), Value::number(frame.width() / 20.0));
  o->dyn.set(QStringLiteral("height"), Value::number(frame.height() / 20.0));
  o->dyn.set(QStringLiteral("content"), vm.document ? Value::object(vm.document) : Value::null());
  o->dyn.set(QStringLiteral("loader"), Value::null());
  o->dyn.set(QStringLiteral("actionScriptVersion"), Value::integer(3));
  o->dyn.set(QStringLiteral("contentType"), Value::string(QStringLiteral("application/x-shockwave-flash")));
  self.o->dyn.set(QStringLiteral("__loaderInfo"), Value::object(o));
  return Value::object(o);
}

Value stageWidth(Vm& vm, const Value&, Args) { return Value::number(std::round(vm.host.stageWidth())); }
Value stageHeight(Vm& vm, const Value&, Args) { return Value::number(std::round(vm.host.stageHeight())); }
Value stageScaleMode(Vm& vm, const Value&, Args) {
  return Value::string(QString::fromLatin1(rt::scaleModeName(vm.host.stageView().mode)));
}
// A name outside StageScaleMode leaves the mode as it was.
Value stageSetScaleMode(Vm& vm, const Value&, Args a) {
  if (const auto mode = rt::scaleModeNamed(vm.toString(arg(a, 0)).toStdString())) {
    StageView view = vm.host.stageView();
    view.mode = *mode;
    vm.host.setStageView(view);
  }
  return Value();
}
Value stageAlign(Vm& vm, const Value&, Args) {
  return Value::string(QString::fromStdString(rt::alignName(vm.host.stageView().align)));
}
Value stageSetAlign(Vm& vm, const Value&, Args a) {
  StageView view = vm.host.stageView();
  view.align = rt::alignNamed(vm.toString(arg(a, 0)).toStdString());
  vm.host.setStageView(view);
  return Value();
}
Value stageFrameRate(Vm& vm, const Value&, Args) { return Value::number(vm.host.playingFrameRate()); }
Value stageSetFrameRate(Vm& vm, const Value&, Args a) {
  vm.host.setFrameRate(vm.toNumber(arg(a, 0)));
  return Value();
}
Value stageQuality(Vm& vm, const Value&, Args) {
  return Value::string(QString::fromStdString(vm.host.quality()));
}
Value stageSetQuality(Vm& vm, const Value&, Args a) {
  vm.host.setQuality(vm.toString(arg(a, 0)).toUpper().toStdString());
  return Value();
}
Value ignore(Vm&, const Value&, Args) { return Value(); }

Value eventInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  self.o->text = vm.toString(arg(a, 0));
  self.o->dyn.set(QStringLiteral("bubbles"), Value::boolean(vm.toBoolean(arg(a, 1))));
  self.o->dyn.set(QStringLiteral("cancelable"), Value::boolean(vm.toBoolean(arg(a, 2))));
  return Value();
}
Value eventType(Vm&, const Value& self, Args) { return Value::string(self.o->text); }
Value eventToString(Vm&, const Value& self, Args) {
  return Value::string(QStringLiteral("[Event type=\"%1\"]").arg(self.o->text));
}

Value navigateToURL(Vm& vm, const Value&, Args a) {
  const Value req = arg(a, 0);
  if (!req.isObject())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter request must be non-null."), 2007);
  const QString url = vm.toString(vm.get(req, QStringLiteral("url")));
  const Value window = arg(a, 1);
  vm.host.openUrl(url.toStdString(),
                  window.isNullish() ? std::string("_blank") : vm.toString(window).toStdString());
  return Value();
}

Value fscommand(Vm& vm, const Value&, Args a) {
  vm.host.fsCommand(vm.toString(arg(a, 0)).toStdString(),
                    arg(a, 1).isUndefined() ? std::string() : vm.toString(arg(a, 1)).toStdString());
  return Value();
}

Value urlRequestInit(Vm& vm, const Value& self, Args a) {
  if (self.isObject())
    self.o->dyn.set(QStringLiteral("url"),
                    a.empty() || a[0].isNullish() ? Value::null() : Value::string(vm.toString(a[0])));
  return Value();
}

// Sends an event of `cls` (Event or a subclass) to the listeners of `target`.
void dispatchTo(Vm& vm, const Value& target, const QString& type, Class* cls) {
  auto ev = vm.newObject(cls);
  ev->text = type;
  dispatchOn(vm, target, Value::object(ev));
}

// flash.utils.Timer on the movie's clock: number = delay, nsId = repeat count,
// position = current count, fixed = running; its scheduled tick is in dyn "__tick".
Class* gTimerEvent = nullptr;

Value timerInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  self.o->number = vm.toNumber(arg(a, 0));
  if (std::isnan(self.o->number) || self.o->number < 0)
    vm.throwError(QStringLiteral("RangeError"), QStringLiteral("The timer delay must be positive."), 2066);
  self.o->nsId = a.size() > 1 ? vm.toInt(a[1]) : 0;
  return Value();
}

Value timerStop(Vm& vm, const Value& self, Args) {
  if (Value* id = self.o->dyn.find(QStringLiteral("__tick"))) vm.removeTimer(vm.toInt(*id));
  self.o->dyn.erase(QStringLiteral("__tick"));
  self.o->fixed = false;
  return Value();
}

Value timerTick(Vm& vm, const Value& self, Args) {
  Object& t = *self.o;
  if (!t.fixed) return Value();
  ++t.position;
  dispatchTo(vm, self, QStringLiteral("timer"), gTimerEvent);
  if (t.nsId > 0 && t.position >= std::size_t(t.nsId)) {
    timerStop(vm, self, {});
    dispatchTo(vm, self, QStringLiteral("timerComplete"), gTimerEvent);
  }
  return Value();
}

Value timerStart(Vm& vm, const Value& self, Args) {
  if (self.o->fixed) return Value();
  self.o->fixed = true;
  auto tick = vm.nativeFunction(QStringLiteral("tick"), timerTick);
  tick->bound = true;
  tick->boundThis = self;
  const int id = vm.addTimer(Value::object(tick), {}, self.o->number, true);
  self.o->dyn.set(QStringLiteral("__tick"), Value::integer(id));
  return Value();
}

Value timerReset(Vm& vm, const Value& self, Args) {
  timerStop(vm, self, {});
  self.o->position = 0;
  return Value();
}

Value externalUnavailable(Vm& vm, const Value&, Args) {
  vm.throwError(QStringLiteral("Error"),
                QStringLiteral("The ExternalInterface is not available in this container."), 2067);
}

std::shared_ptr<Method> nativeInit(Class* c, NativeFn fn) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->owner = c;
  return m;
}

}  // namespace

void Vm::installFlash() {
  const QString events = QStringLiteral("flash.events"), display = QStringLiteral("flash.display");
  cEventDispatcher = defineClass(events, QStringLiteral("EventDispatcher"), cObject, Kind::Plain, false);
  installListenerMethods(*this, cEventDispatcher);

  cEvent = defineClass(events, QStringLiteral("Event"), cObject, Kind::Event, false);
  cEvent->iinit = nativeInit(cEvent, eventInit);
  defineAccessor(cEvent, QStringLiteral("type"), eventType, nullptr);
  defineMethod(cEvent, QStringLiteral("toString"), eventToString);
  installEventMethods(*this, cEvent);
  struct {
    const char* name;
    const char* value;
  } kinds[] = {
      {"ENTER_FRAME", "enterFrame"},
      {"EXIT_FRAME", "exitFrame"},
      {"FRAME_CONSTRUCTED", "frameConstructed"},
      {"ADDED", "added"},
      {"ADDED_TO_STAGE", "addedToStage"},
      {"REMOVED", "removed"},
      {"REMOVED_FROM_STAGE", "removedFromStage"},
      {"COMPLETE", "complete"},
      {"INIT", "init"},
      {"RESIZE", "resize"},
      {"ACTIVATE", "activate"},
      {"DEACTIVATE", "deactivate"},
      {"CHANGE", "change"},
      {"RENDER", "render"},
      {"UNLOAD", "unload"},
      {"OPEN", "open"},
  };
  for (auto& k : kinds) defineConst(cEvent, str(k.name), Value::string(str(k.value)));

  const DisplayClasses dc = installDisplay(*this, doLoaderInfo);
  Class* container = dc.container;
  Class* sprite = dc.sprite;
  cStage = defineClass(display, QStringLiteral("Stage"), container, Kind::DisplayObject, false);
  defineAccessor(cStage, QStringLiteral("stageWidth"), stageWidth, ignore);
  defineAccessor(cStage, QStringLiteral("stageHeight"), stageHeight, ignore);
  defineAccessor(cStage, QStringLiteral("scaleMode"), stageScaleMode, stageSetScaleMode);
  defineAccessor(cStage, QStringLiteral("align"), stageAlign, stageSetAlign);
  defineAccessor(cStage, QStringLiteral("frameRate"), stageFrameRate, stageSetFrameRate);
  defineAccessor(cStage, QStringLiteral("quality"), stageQuality, stageSetQuality);
  stage = newObject(cStage);

  defineClass(display, QStringLiteral("LoaderInfo"), cEventDispatcher, Kind::Plain, false);
  installGraphics(*this, {sprite, cMovieClip, findClass(QStringLiteral("flash.display.Shape"))});
  struct Constants {
    const char* cls;
    std::vector<std::pair<const char*, const char*>> values;
  };
  const Constants constants[] = {
      {"StageScaleMode",
       {{"EXACT_FIT", "exactFit"},
        {"NO_BORDER", "noBorder"},
        {"NO_SCALE", "noScale"},
        {"SHOW_ALL", "showAll"}}},
      {"StageAlign",
       {{"TOP", "T"},
        {"TOP_LEFT", "TL"},
        {"TOP_RIGHT", "TR"},
        {"BOTTOM", "B"},
        {"BOTTOM_LEFT", "BL"},
        {"BOTTOM_RIGHT", "BR"},
        {"LEFT", "L"},
        {"RIGHT", "R"}}},
      {"StageQuality", {{"LOW", "low"}, {"MEDIUM", "medium"}, {"HIGH", "high"}, {"BEST", "best"}}},
      {"StageDisplayState",
       {{"NORMAL", "normal"},
        {"FULL_SCREEN", "fullScreen"},
        {"FULL_SCREEN_INTERACTIVE", "fullScreenInteractive"}}},
  };
  for (const Constants& k : constants) {
    Class* c = defineClass(display, str(k.cls), cObject);
    for (auto& [name, value] : k.values) defineConst(c, str(name), Value::string(str(value)));
  }
  defineClass(QStringLiteral("flash.text"), QStringLiteral("TextFormat"), cObject, Kind::Plain, false);
  // The context menu belongs to the player; a movie's own items are accepted and not shown.
  Class* menu = defineClass(QStringLiteral("flash.ui"), QStringLiteral("ContextMenu"), cEventDispatcher,
                            Kind::Plain, false);
  defineMethod(menu, QStringLiteral("hideBuiltInItems"), ignore);
  menu->iinit = nativeInit(menu, [](Vm& vm, const Value& self, Args) {
    self.o->dyn.set(QStringLiteral("customItems"), Value::object(vm.newArray()));
    self.o->dyn.set(QStringLiteral("builtInItems"), Value::object(vm.newPlain()));
    return Value();
  });
  Class* menuEvent = defineClass(events, QStringLiteral("ContextMenuEvent"), cEvent, Kind::Event, false);
  defineConst(menuEvent, QStringLiteral("MENU_ITEM_SELECT"), Value::string(QStringLiteral("menuItemSelect")));
  defineConst(menuEvent, QStringLiteral("MENU_SELECT"), Value::string(QStringLiteral("menuSelect")));
  defineClass(QStringLiteral("flash.ui"), QStringLiteral("ContextMenuItem"), cEventDispatcher, Kind::Plain,
              false);
  Class* mouse = defineClass(events, QStringLiteral("MouseEvent"), cEvent, Kind::Event, false);
  struct {
    const char* name;
    const char* value;
  } mouseKinds[] = {
      {"CLICK", "click"},          {"DOUBLE_CLICK", "doubleClick"},
      {"MOUSE_DOWN", "mouseDown"}, {"MOUSE_UP", "mouseUp"},
      {"MOUSE_MOVE", "mouseMove"}, {"MOUSE_OVER", "mouseOver"},
      {"MOUSE_OUT", "mouseOut"},   {"ROLL_OVER", "rollOver"},
      {"ROLL_OUT", "rollOut"},     {"MOUSE_WHEEL", "mouseWheel"},
  };
  for (auto& k : mouseKinds) defineConst(mouse, str(k.name), Value::string(str(k.value)));
  Class* keyboard = defineClass(events, QStringLiteral("KeyboardEvent"), cEvent, Kind::Event, false);
  defineConst(keyboard, QStringLiteral("KEY_DOWN"), Value::string(QStringLiteral("keyDown")));
  defineConst(keyboard, QStringLiteral("KEY_UP"), Value::string(QStringLiteral("keyUp")));
  Class* timer = defineClass(QStringLiteral("flash.utils"), QStringLiteral("Timer"), cEventDispatcher,
                             Kind::Plain, false);
  timer->iinit = nativeInit(timer, timerInit);
  defineMethod(timer, QStringLiteral("start"), timerStart);
  defineMethod(timer, QStringLiteral("stop"), timerStop);
  defineMethod(timer, QStringLiteral("reset"), timerReset);
  defineAccessor(
      timer, QStringLiteral("running"), [](Vm&, const Value& s, Args) { return Value::boolean(s.o->fixed); },
      nullptr);
  defineAccessor(
      timer, QStringLiteral("currentCount"),
      [](Vm&, const Value& s, Args) { return Value::number(double(s.o->position)); }, nullptr);
  defineAccessor(
      timer, QStringLiteral("delay"), [](Vm&, const Value& s, Args) { return Value::number(s.o->number); },
      [](Vm& vm, const Value& s, Args a) {
        s.o->number = std::max(0.0, vm.toNumber(arg(a, 0)));
        return Value();
      });
  defineAccessor(
      timer, QStringLiteral("repeatCount"),
      [](Vm&, const Value& s, Args) { return Value::integer(s.o->nsId); },
      [](Vm& vm, const Value& s, Args a) {
        s.o->nsId = vm.toInt(arg(a, 0));
        return Value();
      });
  gTimerEvent = defineClass(events, QStringLiteral("TimerEvent"), cEvent, Kind::Event, false);
  defineConst(gTimerEvent, QStringLiteral("TIMER"), Value::string(QStringLiteral("timer")));
  defineConst(gTimerEvent, QStringLiteral("TIMER_COMPLETE"), Value::string(QStringLiteral("timerComplete")));
  // The page's script bridge is a browser service; a desktop player has none.
  Class* external =
      defineClass(QStringLiteral("flash.external"), QStringLiteral("ExternalInterface"), cObject);
  defineConst(external, QStringLiteral("available"), Value::boolean(false));
  defineConst(external, QStringLiteral("objectID"), Value::null());
  defineMethod(external, QStringLiteral("addCallback"), externalUnavailable, true);
  defineMethod(external, QStringLiteral("call"), externalUnavailable, true);
  Class* request =
      defineClass(QStringLiteral("flash.net"), QStringLiteral("URLRequest"), cObject, Kind::Plain, false);
  request->iinit = nativeInit(request, urlRequestInit);
  defineGlobalFunction(QStringLiteral("flash.net"), QStringLiteral("navigateToURL"), navigateToURL);
  defineGlobalFunction(QStringLiteral("flash.system"), QStringLiteral("fscommand"), fscommand);
  Class* caps = defineClass(QStringLiteral("flash.system"), QStringLiteral("Capabilities"), cObject);
  defineConst(caps, QStringLiteral("playerType"), Value::string(QStringLiteral("StandAlone")));
  defineConst(caps, QStringLiteral("os"), Value::string(QStringLiteral("Linux")));
  defineConst(caps, QStringLiteral("version"), Value::string(QStringLiteral("LNX 10,0,0,0")));
  defineConst(caps, QStringLiteral("isDebugger"), Value::boolean(false));
  defineConst(caps, QStringLiteral("language"), Value::string(QStringLiteral("ru")));
  Class* security = defineClass(QStringLiteral("flash.system"), QStringLiteral("Security"), cObject);
  defineMethod(security, QStringLiteral("allowDomain"), ignore, true);
  defineMethod(security, QStringLiteral("allowInsecureDomain"), ignore, true);
  installTextFields(*this);
  installNet(*this);
  installLoader(*this);
  installVideo(*this);
}

void installDate(Vm& vm);
void installByteArray(Vm& vm);
void installJson(Vm& vm);
void installRegExp(Vm& vm);
void installXml(Vm& vm);
void installProxy(Vm& vm);
void installAmf(Vm& vm);

void Vm::installText() {
  installDate(*this);
  installByteArray(*this);
  installJson(*this);
  installRegExp(*this);
  installXml(*this);
  installProxy(*this);
  installAmf(*this);
}

}  // namespace movie::avm2
