// Loading from scripts: levels, loadMovie into clips, unloadMovie, MovieClipLoader's events,
// loadVariables, LoadVars and XML, through a load hook that answers from a table of files.
// Answers come in at the next advance(), as they would from a real download.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <map>

#include "fixture.h"
#include "movie/sound_sink.h"
#include "swfgen/script.h"

using namespace rtest;
using swfgen::Actions;

namespace {

// Statement helpers over the action assembler.
Actions assign(const std::string& name, const Actions& value) {
  // The name goes on the stack before the value, because setVariable takes the value from the top
  // and then the name beneath it.
  Actions a;
  a.push(name);
  a.raw(value.bytes(false));
  a.setVariable();
  return a;
}
// Pushes the text itself, where var below pushes a name and replaces it with the variable's value.
Actions str(const std::string& s) { return Actions().push(s); }
Actions var(const std::string& name) { return Actions().push(name).getVariable(); }
// obj.method(args...) as an expression; `obj` leaves the object on the stack.
Actions call(const Actions& obj, const std::string& method, const std::vector<Actions>& args = {}) {
  // callMethod takes the method name from the top, then the object, the argument count and the
  // arguments, first one first. Everything is therefore pushed the other way round, with the
  // arguments from last to first. The result stays on the stack.
  Actions a;
  for (auto it = args.rbegin(); it != args.rend(); ++it) a.raw(it->bytes(false));
  a.push(static_cast<int>(args.size()));
  a.raw(obj.bytes(false));
  a.push(method);
  a.callMethod();
  return a;
}
// Drops the result of an expression used for its effect, so the stack is level again for the next
// statement.
Actions stmt(const Actions& expr) { return Actions(expr).pop(); }
// name = new Cls()
Actions make(const std::string& name, const std::string& cls) {
  // The variable's name waits at the bottom of the stack while newObject consumes the class name
  // and the argument count of 0; setVariable then finds the new object above the name.
  Actions a;
  a.push(name);
  a.push(0);
  a.push(cls);
  a.newObject();
  a.setVariable();
  return a;
}
// obj.member = value
Actions setMember(const std::string& obj, const std::string& member, const Actions& value) {
  // setMember needs object, member name and value in that order from the bottom up.
  Actions a;
  a.push(obj).getVariable().push(member);
  a.raw(value.bytes(false));
  a.setMember();
  return a;
}
// Extends a copy of obj, so the caller can use the same fragment again.
Actions member(const Actions& obj, const std::string& name) {
  Actions a(obj);
  a.push(name).getMember();
  return a;
}
// log = log + <value> + ","
Actions append(const Actions& value) {
  // Adds one entry with its own trailing comma: a log of "a," and a value of "b" give "a,b,". The
  // script must first set log to an empty text, or the first entry would be joined to an undefined
  // value.
  Actions v = var("log");
  v.raw(value.bytes(false));
  v.add2().push(",").add2();
  return assign("log", v);
}
// A function defined with an empty name is left on the stack as a value, which lets it be passed
// to assign or setMember.
Actions fn(const std::vector<std::string>& params, const Actions& body) {
  return Actions().defineFunction("", params, body);
}
// Joins fragments in the order given. Each one should leave the stack as it found it, except where
// the next fragment is meant to use what it left.
Actions seq(std::initializer_list<Actions> parts) {
  Actions a;
  for (const auto& p : parts) a.raw(p.bytes(false));
  return a;
}

// What the load hook was asked and what it can answer. The hook holds a reference to this struct,
// so it must stay alive for as long as the player may load; the tests declare it before the
// player.
struct Loaded {
  std::vector<movie::LoadRequest> requests;
  std::map<std::string, std::vector<std::uint8_t>> files;
};

// Gives the player a load hook that looks the address up exactly as requested, without resolving
// it against the base, so the keys in files are the addresses written in the scripts. An address
// not in the table is answered with nullopt, a failed load. The answer is given inside the hook,
// yet scripts see it at the next advance(). The movie's own address set here is the base that
// requests carry.
std::unique_ptr<movie::Player> playerWith(const swfgen::Movie& m, Loaded& loaded) {
  auto p = playerFor(m);
  movie::PlayerHooks hooks;
  hooks.load = [&loaded](const movie::LoadRequest& r, movie::LoadAnswer answer) {
    loaded.requests.push_back(r);
    auto it = loaded.files.find(r.url);
    if (it == loaded.files.end())
      answer(std::nullopt);
    else
      answer(it->second);
  };
  p->setHooks(std::move(hooks));
  p->setUrl("/movies/main.swf");
  return p;
}

// Turns text into the byte vector that the load hook answers with. The size comes from the string,
// so zero bytes inside it are kept.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// The second movie: a shape (its character 1), a sound started on frame 0, and a script that
// says where it is: "<this>|<_root>".
swfgen::Movie childMovie() {
  swfgen::Movie b(8);
  // Defined first, so it becomes character 1, the id that the place call below relies on.
  square(b, {0, 0, 200, 255});
  swfgen::Sound snd;
  snd.sampleCount = 4;
  snd.data = std::vector<std::uint8_t>(8, 0);
  const auto sid = b.defineSound(snd);
  b.place(1, 1);
  // The path starts at _level0, so the text lands in the first movie wherever this one is loaded,
  // and the tests can read it from there. The values of this and _root are taken from the loaded
  // movie's own point of view.
  Actions where = Actions()
                      .push("_level0.where")
                      .push("this")
                      .getVariable()
                      .push("|")
                      .add2()
                      .push("_root")
                      .getVariable()
                      .add2()
                      .setVariable();
  // ready has no path, so it is set on the loaded movie's own timeline; reading it through the
  // level or the clip shows that the script ran there.
  b.doAction(seq({where, assign("ready", Actions().push(1))})).startSound(sid).showFrame();
  b.showFrame();
  return b;
}

// Stores the address of the tag's body rather than its contents. Two movies may use the same ids,
// but the address tells which movie's bytes the sound came from.
struct SoundTags : movie::SoundSink {
  std::vector<const std::uint8_t*> started;
  void startSound(const movie::TagRef& t, std::span<const std::uint8_t>) override {
    started.push_back(t.body.data());
  }
  void stopAllSounds() override {}
  void streamHead(TimelineKey, std::span<const std::uint8_t>) override {}
  void streamBlock(TimelineKey, int, std::span<const std::uint8_t>) override {}
  void streamStop(TimelineKey) override {}
  std::optional<double> streamClock(TimelineKey) const override { return std::nullopt; }
  void setMovieHalted(bool) override {}
};

}  // namespace

// Character ids are local to a movie, so one loaded beside another must look its ids up in its own
// dictionary. The test runs once for a level and once for a clip, since the content hangs from a
// different kind of holder in each.
TEST(As2Load, MovieIntoLevelAndClipWithItsOwnCharacters) {
  const auto child = childMovie().bytes();
  for (const bool intoLevel : {true, false}) {
    SCOPED_TRACE(intoLevel ? "level" : "clip");
    swfgen::Movie m(8);
    // The first movie's character 1 is a button-free sprite: the loaded movie's 1 is a shape.
    swfgen::Sprite empty;
    empty.showFrame();
    m.defineSprite(empty);
    // A level exists as a target by number alone, while a clip has to be created before it can be
    // loaded into. The clip form leaves the address and the target on the stack for getUrl2.
    Actions load =
        intoLevel ? Actions().getUrl("child.swf", "_level1")
                  : seq({stmt(call(var("_root"), "createEmptyMovieClip", {str("holder"), Actions().push(5)})),
                         Actions().push("child.swf").push("holder").getUrl2(0x40)});
    m.doAction(load).showFrame();
    m.showFrame();
    Loaded loaded;
    loaded.files["child.swf"] = child;
    auto p = playerWith(m, loaded);
    SoundTags sounds;
    p->setSoundSink(&sounds);
    p->start();
    // The request goes out while the first frame runs, with the first movie's address as its base.
    // The content appears only after the advance() below.
    ASSERT_EQ(loaded.requests.size(), 1u);
    EXPECT_EQ(loaded.requests[0].base, "/movies/main.swf");
    p->advance();
    // A movie in a level is its own _root. One loaded into a clip shares the root of the level it
    // sits in, so _root there is still _level0.
    EXPECT_EQ(p->variable("where"), intoLevel ? "_level1|_level1" : "_level0.holder|_level0");
    EXPECT_EQ(p->variable(intoLevel ? "_level1.ready" : "holder.ready"), "1");
    // The relative address is resolved against the requesting movie, and the first movie's own
    // _url must not change.
    EXPECT_EQ(p->variable(intoLevel ? "_level1._url" : "holder._url"), "/movies/child.swf");
    EXPECT_EQ(p->variable("_url"), "/movies/main.swf");
    // The holder of the loaded movie names its dictionary, and its children come from it.
    const movie::DisplayNode* holder = nullptr;
    // Of the root's children, the one with a library of its own is the holder, whether it is a
    // level or a clip.
    for (std::size_t i = 0; i < p->root().childCount(); ++i)
      if (p->root().child(i)->library()) holder = p->root().child(i);
    ASSERT_TRUE(holder);
    ASSERT_EQ(holder->childCount(), 1u);
    EXPECT_EQ(holder->child(0)->characterId(), 1);
    const movie::TagRef* shape = holder->library()->find(1);
    ASSERT_TRUE(shape);
    EXPECT_EQ(shape->code, 32);  // DefineShape3 of the loaded movie, not the sprite of the first
    // Its sound is the loaded movie's own tag.
    ASSERT_EQ(sounds.started.size(), 1u);
    // Looks for a sound definition (code 14) in the loaded library whose body is the very memory
    // the sink was given. An equal id or equal bytes would not prove this, as the first movie
    // could hold the same.
    bool inChild = false;
    for (const auto& [id, tag] : holder->library()->characters)
      if (tag.code == 14 && tag.body.data() == sounds.started[0]) inChild = true;
    EXPECT_TRUE(inChild);
  }
}

// Unloading a level removes the level itself, while unloading a clip empties it and leaves the
// clip in place.
TEST(As2Load, UnloadRemovesTheLoadedMovie) {
  const auto child = childMovie().bytes();
  swfgen::Movie m(8);
  // frame 0: load into level 1 and into a clip (they show from the next frame); frame 2: look,
  // then unload both; frame 3: look again.
  m.doAction(seq({stmt(call(var("_root"), "createEmptyMovieClip", {str("holder"), Actions().push(5)})),
                  Actions().getUrl("child.swf", "_level1"),
                  stmt(call(var("holder"), "loadMovie", {str("child.swf")}))}))
      .showFrame(2);
  // Joins the type of _level1 and the child's ready into one text, so a single variable records
  // both places. The unloads come after it in the same script, so the look still sees the loaded
  // content. An empty address with a level as target is the request to unload that level.
  m.doAction(seq({assign("before", Actions()
                                       .push("_level1")
                                       .getVariable()
                                       .typeOf()
                                       .push(":")
                                       .add2()
                                       .raw(member(var("holder"), "ready").bytes(false))
                                       .add2()),
                  Actions().getUrl("", "_level1"), stmt(call(var("holder"), "unloadMovie"))}))
      .showFrame();
  m.doAction(seq({assign("after", Actions()
                                      .push("_level1")
                                      .getVariable()
                                      .typeOf()
                                      .push(":")
                                      .add2()
                                      .raw(member(var("holder"), "ready").bytes(false))
                                      .add2()),
                  Actions().stop()}))
      .showFrame();
  Loaded loaded;
  loaded.files["child.swf"] = child;
  auto p = playerWith(m, loaded);
  p->start();
  // start() runs frame 0, and three advances reach frame 3, where the second look is taken and the
  // movie stops.
  for (int i = 0; i < 3; ++i) p->advance();
  EXPECT_EQ(p->variable("before"), "movieclip:1");
  // holder still exists here, but the variables of the movie loaded into it are gone, so ready is
  // undefined.
  EXPECT_EQ(p->variable("after"), "undefined:undefined");
  // Depths given by scripts are stored 16384 higher, so 5 appears as 16389.
  EXPECT_EQ(describe(p->root()), "16389:0(0,0) ");  // the holder (script depth 5) stays, empty
}

// A load that fails, or brings something that is not a whole movie, must leave the display list
// untouched and the first movie running.
TEST(As2Load, BadLoadsLeaveTheMovieAsItWas) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> answer;  // nullopt: the host refuses
  };
  // The last row is built with an explicit length of 8, since a plain C string would end at its
  // first zero byte. Its header announces 0x40 = 64 bytes and nothing follows the first eight.
  const Case cases[] = {
      {"refused", "../../etc/passwd", std::nullopt},
      {"not a movie", "notes.txt", std::string("hello")},
      {"empty", "empty.swf", std::string()},
      {"truncated", "cut.swf", std::string("FWS\x08\x40\x00\x00\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    swfgen::Movie m(8);
    m.doAction(seq({Actions().push(c.url).push("_level1").getUrl2(0), Actions().stop()})).showFrame();
    Loaded loaded;
    // The refused row puts nothing in the table, so the hook answers nullopt. The empty row does
    // get an entry, which makes it a successful answer of zero bytes.
    if (c.answer) loaded.files[c.url] = bytesOf(*c.answer);
    auto p = playerWith(m, loaded);
    p->start();
    // The first advance takes the answer in; the second would show anything that appeared a frame
    // late.
    p->advance();
    p->advance();
    EXPECT_EQ(p->variable("_level1"), "");
    EXPECT_EQ(p->root().childCount(), 0u);
  }
  // Without a load hook nothing is asked and nothing happens.
  swfgen::Movie m(8);
  // This player comes from playerFor, so it has no hooks set, and a load request has to pass
  // without effect.
  m.doAction(Actions().getUrl("child.swf", "_level1")).showFrame();
  auto p = playerFor(m);
  p->start();
  p->advance();
  EXPECT_EQ(p->root().childCount(), 0u);
}

// Checks the order of the events by having each handler append to one log. A successful load gives
// start, progress, complete and init; a failed one gives the error event alone.
TEST(As2Load, MovieClipLoaderEvents) {
  const auto child = childMovie().bytes();
  // Makes a handler that logs its own event name. With readsReady it also logs the target's ready
  // variable, to show whether the loaded movie's first script has already run at that moment.
  auto handler = [](const char* event, bool readsReady) {
    Actions body =
        readsReady
            ? append(
                  Actions().push(event).push(":").add2().raw(member(var("t"), "ready").bytes(false)).add2())
            : append(Actions().push(event));
    return setMember("mcl", event, fn({"t", "code"}, body));
  };
  auto errorHandler =
      setMember("mcl", "onLoadError",
                fn({"t", "code"}, append(Actions().push("error:").push("code").getVariable().add2())));
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "loads" : "missing");
    swfgen::Movie m(8);
    m.doAction(
         seq({assign("log", str("")), make("mcl", "MovieClipLoader"), handler("onLoadStart", false),
              handler("onLoadProgress", false), handler("onLoadComplete", false), handler("onLoadInit", true),
              errorHandler, stmt(call(var("_root"), "createEmptyMovieClip", {str("box"), Actions().push(3)})),
              assign("asked", call(var("mcl"), "loadClip", {str(ok ? "child.swf" : "gone.swf"), var("box")})),
              Actions().stop()}))
        .showFrame();
    Loaded loaded;
    loaded.files["child.swf"] = child;
    auto p = playerWith(m, loaded);
    p->start();
    p->advance();
    // loadClip returns true in both runs: it says that the request was made, and the failure is
    // reported later through onLoadError.
    EXPECT_EQ(p->variable("asked"), "true");
    // The :1 after onLoadInit shows that the child's first frame ran before that event, so a
    // handler may already use what the child has set up.
    EXPECT_EQ(p->variable("log"),
              ok ? "onLoadStart,onLoadProgress,onLoadComplete,onLoadInit:1," : "error:URLNotFound,");
  }
}

// The same file is read through the different ways of loading variables, each leaving its answer
// in some variable of the first movie.
TEST(As2Load, LoadVariablesAndLoadVars) {
  // In this table want is the name of the variable to read, not its value. The expected values
  // stand in wants below.
  struct Case {
    const char* name;
    Actions script;  // run on frame 0; frame 1 reads `r`
    const char* want;
  };
  // Covers the decoding rules in one text: a plus sign is a space, %D0%AF is two UTF-8 bytes that
  // make one Cyrillic letter, and d is a name with no value.
  const std::string vars = "a=1&b=two+words&c=%D0%AF&d";
  // getUrl2 is given 0xC0 to load variables into a clip and 0x80 to load them into a level.
  // Handlers are set before load is called. Replacing onData hands the script the undecoded text,
  // which is why that row expects the plus signs and percent codes as they were sent.
  const Case cases[] = {
      {"loadVariables into a clip",
       seq({stmt(call(var("_root"), "createEmptyMovieClip", {str("box"), Actions().push(3)})),
            Actions().push("vars.txt").push("box").getUrl2(0xC0)}),
       "box.b"},
      {"loadVariablesNum into the level", Actions().push("vars.txt").push("_level0").getUrl2(0x80), "b"},
      {"LoadVars.load then onLoad(true)",
       seq({make("lv", "LoadVars"),
            setMember("lv", "onLoad",
                      fn({"ok"}, assign("r", var("ok")
                                                 .push("/")
                                                 .add2()
                                                 .raw(member(var("lv"), "b").bytes(false))
                                                 .add2()
                                                 .push("/")
                                                 .add2()
                                                 .raw(member(var("lv"), "loaded").bytes(false))
                                                 .add2()))),
            stmt(call(var("lv"), "load", {str("vars.txt")}))}),
       "r"},
      {"LoadVars.onData gets the raw text",
       seq({make("lv", "LoadVars"), setMember("lv", "onData", fn({"src"}, assign("r", var("src")))),
            stmt(call(var("lv"), "load", {str("vars.txt")}))}),
       "r"},
      {"LoadVars.load of a missing file: onLoad(false)",
       seq({make("lv", "LoadVars"), setMember("lv", "onLoad", fn({"ok"}, assign("r", var("ok")))),
            stmt(call(var("lv"), "load", {str("missing.txt")}))}),
       "r"},
  };
  // Matched to cases by position, so a row added to one must be added to the other at the same
  // place.
  const char* wants[] = {"two words", "two words", "true/two words/true", "a=1&b=two+words&c=%D0%AF&d",
                         "false"};
  // Each script runs in frame 0 and stops there; the single advance() takes the answer in and
  // fires the handlers before the variable is read.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    swfgen::Movie m(8);
    m.doAction(seq({cases[i].script, Actions().stop()})).showFrame();
    Loaded loaded;
    loaded.files["vars.txt"] = bytesOf(vars);
    auto p = playerWith(m, loaded);
    p->start();
    p->advance();
    EXPECT_EQ(p->variable(cases[i].want), wants[i]);
  }
  // Unicode and a name without a value decode as the reference's URL encoding says.
  swfgen::Movie m(8);
  m.doAction(seq({Actions().push("vars.txt").push("_level0").getUrl2(0x80), Actions().stop()})).showFrame();
  Loaded loaded;
  loaded.files["vars.txt"] = bytesOf(vars);
  auto p = playerWith(m, loaded);
  p->start();
  p->advance();
  EXPECT_EQ(p->variable("c"), "\xD0\xAF");
  EXPECT_EQ(p->variable("d"), "");
  EXPECT_EQ(p->variable("a"), "1");
}

// One object sends and another receives: the variables of out make up the request, while the reply
// is decoded into in and fires its onLoad.
TEST(As2Load, LoadVarsSendsItsVariables) {
  swfgen::Movie m(8);
  // The text to send has non-ASCII letters and a space. toString() must give the same encoding as
  // the request body, and decode() adds variables from a text without any load: x=%41+b becomes "A
  // b".
  m.doAction(seq({make("out", "LoadVars"), make("in", "LoadVars"), setMember("out", "name", str("Ян Ли")),
                  setMember("out", "n", Actions().push(5)),
                  setMember("in", "onLoad", fn({"ok"}, assign("r", member(var("in"), "reply")))),
                  stmt(call(var("out"), "sendAndLoad", {str("form.cgi"), var("in")})),
                  assign("text", call(var("out"), "toString")), make("d", "LoadVars"),
                  stmt(call(var("d"), "decode", {str("x=%41+b&y=2")})), assign("dx", member(var("d"), "x")),
                  Actions().stop()}))
      .showFrame();
  Loaded loaded;
  loaded.files["form.cgi"] = bytesOf("reply=done");
  auto p = playerWith(m, loaded);
  p->start();
  p->advance();
  ASSERT_EQ(loaded.requests.size(), 1u);
  // sendAndLoad is called without a method here, and the variables are posted.
  EXPECT_TRUE(loaded.requests[0].post);
  // Letters are sent as percent codes of their UTF-8 bytes and a space as %20, not as the plus
  // sign that decoding also accepts.
  EXPECT_EQ(loaded.requests[0].body, "name=%D0%AF%D0%BD%20%D0%9B%D0%B8&n=5");
  EXPECT_EQ(p->variable("text"), "name=%D0%AF%D0%BD%20%D0%9B%D0%B8&n=5");
  EXPECT_EQ(p->variable("r"), "done");
  EXPECT_EQ(p->variable("dx"), "A b");
}

namespace {
// x.a.b.c as an expression.
Actions chain(const std::string& root, std::initializer_list<const char*> names) {
  // Each name is looked up on the result of the one before it, so the value left on the stack is
  // that of the last member.
  Actions a = var(root);
  for (const char* n : names) a.push(n).getMember();
  return a;
}
Actions newXml(const std::string& name, const std::string& text) {
  // The text is the one constructor argument, hence the count of 1 between it and the class name.
  // The variable's name lies beneath them until setVariable.
  Actions a;
  a.push(name).push(text).push(1).push("XML").newObject().setVariable();
  return a;
}
}  // namespace

// Parsing from a string is finished when the constructor or parseXML returns, so the script can
// read the tree in the next statement and no load hook is needed.
TEST(As2Load, XmlParseNavigateAndWrite) {
  struct Case {
    const char* name;
    Actions script;  // leaves its answer in r
    const char* want;
  };
  // The XML declaration is not a node: firstChild is already the element a, yet toString() writes
  // the declaration back. The element has three children: c, d and the text "tail".
  const std::string doc = "<?xml version=\"1.0\"?><a b='1' c=\"x &amp; y\"><c>hi</c><d/>tail</a>";
  // Writing normalises the source: attribute quotes become double, an empty element is written as
  // <d />, and special characters are escaped again. White space between tags counts as text
  // nodes, so "<a> <b/> </a>" has 3 children; ignoreWhite leaves 1, but it has to be set before
  // parseXML. A parse error is reported by a negative status instead of an exception. Appending an
  // ancestor under its own descendant must do nothing, since the tree would become a loop that
  // toString() could not finish.
  const Case cases[] = {
      {"firstChild.nodeName", seq({newXml("x", doc), assign("r", chain("x", {"firstChild", "nodeName"}))}),
       "a"},
      {"attributes", seq({newXml("x", doc), assign("r", chain("x", {"firstChild", "attributes", "c"}))}),
       "x & y"},
      {"text nodeValue",
       seq({newXml("x", doc),
            assign("r", chain("x", {"firstChild", "firstChild", "firstChild", "nodeValue"}))}),
       "hi"},
      {"childNodes.length",
       seq({newXml("x", doc), assign("r", chain("x", {"firstChild", "childNodes", "length"}))}), "3"},
      {"nextSibling",
       seq({newXml("x", doc),
            assign("r", chain("x", {"firstChild", "firstChild", "nextSibling", "nodeName"}))}),
       "d"},
      {"nodeType of text",
       seq({newXml("x", doc), assign("r", chain("x", {"firstChild", "lastChild", "nodeType"}))}), "3"},
      {"element nodeValue is null",
       seq({newXml("x", doc), assign("r", chain("x", {"firstChild", "nodeValue"}))}), "null"},
      {"parentNode",
       seq({newXml("x", doc),
            assign("r", chain("x", {"firstChild", "lastChild", "parentNode", "nodeName"}))}),
       "a"},
      {"toString", seq({newXml("x", doc), assign("r", call(var("x"), "toString"))}),
       "<?xml version=\"1.0\"?><a b=\"1\" c=\"x &amp; y\"><c>hi</c><d />tail</a>"},
      {"entities",
       seq({newXml("x", "<a>&lt;&amp;&#65;&#x42;</a>"),
            assign("r", chain("x", {"firstChild", "firstChild", "nodeValue"}))}),
       "<&AB"},
      {"CDATA kept as text",
       seq({newXml("x", "<a><![CDATA[<b>]]></a>"),
            assign("r", chain("x", {"firstChild", "firstChild", "nodeValue"}))}),
       "<b>"},
      {"white space kept",
       seq({newXml("x", "<a> <b/> </a>"), assign("r", chain("x", {"firstChild", "childNodes", "length"}))}),
       "3"},
      {"ignoreWhite",
       seq({make("x", "XML"), setMember("x", "ignoreWhite", Actions().push(true)),
            stmt(call(var("x"), "parseXML", {str("<a> <b/> </a>")})),
            assign("r", chain("x", {"firstChild", "childNodes", "length"}))}),
       "1"},
      {"status ok", seq({newXml("x", "<a/>"), assign("r", chain("x", {"status"}))}), "0"},
      {"status unclosed", seq({newXml("x", "<a><b></a>"), assign("r", chain("x", {"status"}))}), "-9"},
      {"status stray end", seq({newXml("x", "</a>"), assign("r", chain("x", {"status"}))}), "-10"},
      {"status attribute", seq({newXml("x", "<a b='1></a>"), assign("r", chain("x", {"status"}))}), "-8"},
      {"status comment", seq({newXml("x", "<a><!-- x</a>"), assign("r", chain("x", {"status"}))}), "-5"},
      {"createElement and appendChild",
       seq({make("x", "XML"), assign("e", call(var("x"), "createElement", {str("item")})),
            stmt(call(var("e"), "appendChild", {call(var("x"), "createTextNode", {str("1 < 2")})})),
            stmt(call(var("x"), "appendChild", {var("e")})), assign("r", call(var("x"), "toString"))}),
       "<item>1 &lt; 2</item>"},
      {"a node cannot go under itself",
       seq({newXml("x", "<a><b/></a>"),
            stmt(call(chain("x", {"firstChild", "firstChild"}), "appendChild", {chain("x", {"firstChild"})})),
            assign("r", call(var("x"), "toString"))}),
       "<a><b /></a>"},
      {"removeNode",
       seq({newXml("x", "<a><b/><c/></a>"),
            stmt(call(chain("x", {"firstChild", "firstChild"}), "removeNode")),
            assign("r", call(var("x"), "toString"))}),
       "<a><c /></a>"},
  };
  // One player per row, and no advance(), as the answer is ready after the first frame.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    swfgen::Movie m(8);
    m.doAction(seq({c.script, Actions().stop()})).showFrame();
    auto p = playerFor(m);
    p->start();
    EXPECT_EQ(p->variable("r"), c.want);
  }
}

TEST(As2Load, XmlLoadAndDeepDocuments) {
  // load: onLoad(true) with the parsed tree; a missing file: onLoad(false).
  for (const bool ok : {true, false}) {
    swfgen::Movie m(8);
    // onLoad reads the tree through x, so a name after the slash shows that the document was
    // parsed before the handler ran.
    m.doAction(
         seq({make("x", "XML"), setMember("x", "ignoreWhite", Actions().push(true)),
              setMember("x", "onLoad",
                        fn({"ok"}, assign("r", var("ok")
                                                   .push("/")
                                                   .add2()
                                                   .raw(chain("x", {"firstChild", "nodeName"}).bytes(false))
                                                   .add2()))),
              stmt(call(var("x"), "load", {str(ok ? "menu.xml" : "gone.xml")})), Actions().stop()}))
        .showFrame();
    Loaded loaded;
    loaded.files["menu.xml"] = bytesOf("<menu>\n  <item/>\n</menu>");
    auto p = playerWith(m, loaded);
    p->start();
    p->advance();
    // After a failed load the document has no first child, and a member of that reads as
    // undefined.
    EXPECT_EQ(p->variable("r"), ok ? "true/menu" : "false/undefined");
  }
  // Nesting beyond the parser's depth ends the parse instead of the stack.
  std::string deep;
  // Three bytes 20000 times make 60000 bytes, which fits in such a record.
  for (int i = 0; i < 20000; ++i) deep += "<a>";  // one Push record holds at most 64 KiB
  swfgen::Movie m(8);
  m.doAction(seq({newXml("x", deep), assign("r", chain("x", {"status"})), Actions().stop()})).showFrame();
  auto p = playerFor(m);
  p->start();
  // The elements are not closed either, which alone would give -9. Getting -6 shows that the depth
  // limit ended the parse first.
  EXPECT_EQ(p->variable("r"), "-6");
}

// A shared object must outlive the player that wrote it. Each block below is one session: it ends
// when its player goes out of scope, and the next one finds what was stored.
TEST(As2Load, SharedObjectsLastBetweenSessionsInTheirFolder) {
  QTemporaryDir dir;
  const std::string folder = dir.filePath("movie1").toStdString();
  // Runs a script in a new player over the same folder. The folder is set before start(), because
  // the script opens its shared object in the first frame. The player is returned so that the
  // caller decides when the session ends.
  auto session = [&](const Actions& script) {
    swfgen::Movie m(8);
    m.doAction(seq({script, Actions().stop()})).showFrame();
    auto p = playerFor(m);
    p->setStorageFolder(folder);
    p->start();
    return p;
  };
  // open and data are fragments used several times. Code that extends data copies it first with
  // Actions(data), since push would otherwise change the shared fragment.
  Actions open = assign("so", call(var("SharedObject"), "getLocal", {str("scores")}));
  Actions data = chain("so", {"data"});
  {
    // Written by flush(), and again when the player ends.
    auto p = session(seq({open, Actions(data).push("best").push(42).setMember(),
                          Actions(data).push("names").push("b").push("a").push(2).initArray().setMember(),
                          Actions(data).push("odd").push(std::nan("")).setMember(),
                          assign("flushed", call(var("so"), "flush")),
                          Actions(data).push("later").push("kept at the end").setMember()}));
    // later was set after flush(), so it can reach the next session only through the save made
    // when this player is destroyed at the closing brace.
    EXPECT_EQ(p->variable("flushed"), "true");
  }
  {
    auto p = session(seq({open, assign("r", Actions(data)
                                                .push("best")
                                                .getMember()
                                                .push("|")
                                                .add2()
                                                .raw(Actions(data).push("names").getMember().bytes(false))
                                                .add2()
                                                .push("|")
                                                .add2()
                                                .raw(Actions(data).push("odd").getMember().bytes(false))
                                                .add2()
                                                .push("|")
                                                .add2()
                                                .raw(Actions(data).push("later").getMember().bytes(false))
                                                .add2())}));
    // Number, array, NaN and text all keep their kind. names was pushed as b, a, and initArray
    // takes items from the top of the stack, so the stored array reads a,b.
    EXPECT_EQ(p->variable("r"), "42|a,b|NaN|kept at the end");
  }
  // Names that could reach outside the folder, or that the reference does not allow, give null;
  // the names it allows stay files of the folder itself.
  {
    // Four names are tried. The empty name and the one with a colon give null. Those with slashes
    // and dots are accepted, since they are encoded into a plain file name.
    auto p = session(seq({assign("a", call(var("SharedObject"), "getLocal", {str("../../escape")})),
                          assign("b", call(var("SharedObject"), "getLocal", {str("")})),
                          assign("c", call(var("SharedObject"), "getLocal", {str("a:b")})),
                          assign("d", call(var("SharedObject"), "getLocal", {str("dir/../x")})),
                          assign("kind", Actions()
                                             .push("a")
                                             .getVariable()
                                             .typeOf()
                                             .push(",")
                                             .add2()
                                             .push("b")
                                             .getVariable()
                                             .typeOf()
                                             .add2()
                                             .push(",")
                                             .add2()
                                             .push("c")
                                             .getVariable()
                                             .typeOf()
                                             .add2())}));
    EXPECT_EQ(p->variable("kind"), "object,null,null");  // "../../escape" is a plain name here
  }
  // Lists folders and hidden entries too, so a subfolder made from a slash would show up. Hidden
  // is needed for the expected files as well, as one of the names begins with a dot.
  QStringList files = QDir(QString::fromStdString(folder))
                          .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  // Sorting gives a fixed order to compare with. Slashes appear as %2F, which keeps each object a
  // single file directly in this folder.
  files.sort();
  EXPECT_EQ(files.join(' ').toStdString(), "..%2F..%2Fescape.sol dir%2F..%2Fx.sol scores.sol");
  EXPECT_FALSE(QFileInfo(dir.filePath("escape.sol")).exists());
}

// The mouse must find buttons inside a loaded level, using that movie's own button definition.
TEST(As2Load, ButtonsOfALoadedMovieAnswerTheMouse) {
  // Positions here are in twips, 20 to a pixel.
  constexpr double px = 20;
  swfgen::Movie child(8);
  const auto sq = square(child);  // 1
  swfgen::Button b;
  // The same square serves as the visible up state and as the area that answers the mouse.
  b.records = {swfgen::ButtonRecord::of(swfgen::ButtonRecord::Up | swfgen::ButtonRecord::Hit, sq)};
  // The action writes to _level0 by path, so the click can be read from the first movie although
  // the button belongs to the level.
  const auto button =
      child.defineButton(b, Actions().push("_level0.clicked").push("child").setVariable());  // 2
  swfgen::Place at;
  at.matrix = movie::Matrix{};
  at.matrix->tx = 40 * px;
  at.matrix->ty = 40 * px;
  child.place(1, button, at).showFrame();
  swfgen::Movie m(8);
  // These two shapes take ids 1 and 2. If the button's id 2 were looked up in the first movie, a
  // plain shape would be found and the mouse would meet no button.
  square(m);
  square(m);  // the first movie's 2 is a plain shape
  m.doAction(seq({Actions().getUrl("child.swf", "_level1"), Actions().stop()})).showFrame();
  Loaded loaded;
  loaded.files["child.swf"] = child.bytes();
  auto p = playerWith(m, loaded);
  p->start();
  p->advance();
  // The button is placed at 40 pixels on both axes, so 50 is 10 pixels in from its origin. The
  // move comes before the press so that the pointer is already over the button.
  p->mouseMove(50 * px, 50 * px);
  EXPECT_TRUE(p->overButton());
  p->mouseDown();
  p->mouseUp();
  EXPECT_EQ(p->variable("clicked"), "child");
}

// Unloading level 0 takes away the first movie itself. The player has to survive this and go on
// accepting calls.
TEST(As2Load, UnloadingLevelZeroLeavesAnEmptyStage) {
  swfgen::Movie m(8);
  square(m);
  m.place(1, 1);
  m.doAction(Actions().getUrl("", "_level0")).showFrame();
  // Gives gotoFrame(1) below a frame to go to.
  m.showFrame();
  Loaded loaded;
  auto p = playerWith(m, loaded);
  p->start();
  // The square placed in the same frame is already gone when start() returns, without waiting for
  // an advance().
  EXPECT_EQ(p->root().childCount(), 0u);
  p->advance();
  // Jumping to a frame would normally rebuild the display list from the tags; after the unload it
  // must not bring the square back.
  p->gotoFrame(1);
  p->advance();
  EXPECT_EQ(p->root().childCount(), 0u);
  // An empty address is an order to unload and is not passed to the load hook.
  EXPECT_TRUE(loaded.requests.empty());
}

// A halted movie waiting for a load is not idle: the host must keep advancing it until the
// answer is in, or the answer would never be taken.
TEST(As2Load, AHaltedMovieWaitingForALoadKeepsItsClock) {
  // stop() halts the timeline in the same frame that asks for the variables, so the pending answer
  // is the one thing left to wait for.
  swfgen::Movie m(8);
  m.doAction(seq({Actions().push("vars.txt").push("_level0").getUrl2(0x80), Actions().stop()})).showFrame();
  auto p = playerFor(m);
  movie::LoadAnswer held;
  movie::PlayerHooks hooks;
  // Keeps the answer callback instead of calling it, so the test decides when the download ends.
  // held is captured by reference and must live as long as the hook can be called.
  hooks.load = [&held](const movie::LoadRequest&, movie::LoadAnswer answer) { held = std::move(answer); };
  p->setHooks(std::move(hooks));
  p->start();
  p->advance();
  ASSERT_TRUE(held);
  EXPECT_FALSE(p->idle());
  held(bytesOf("a=1"));
  // Answering does not apply the data by itself: the player is still busy until an advance() takes
  // the answer in.
  EXPECT_FALSE(p->idle());
  p->advance();
  EXPECT_EQ(p->variable("a"), "1");
  // With the variables set and the timeline halted, nothing is pending, and the host may stop its
  // clock.
  EXPECT_TRUE(p->idle());
}

// Variables sent with a page or a movie load: LoadVars.send opens its page with them in the
// address, a clip's loadMovie sends the clip's own by the method it names.
TEST(As2Load, SendAndLoadMovieCarryVariables) {
  // Three clips ask for a movie with GET, with POST and with no method, each holding one variable
  // of its own, so the requests show whose variables went where.
  swfgen::Movie m(8);
  m.doAction(
       swfgen::compileScript("var lv = new LoadVars(); lv.a = 1; lv.b = 'x y';"
                             "r = lv.send('http://example.com/f', '_blank', 'POST');"
                             "this.createEmptyMovieClip('g', 1); g.q = 'z'; g.loadMovie('get.swf', 'GET');"
                             "this.createEmptyMovieClip('h', 2); h.q = 'w'; h.loadMovie('post.swf', 'POST');"
                             "this.createEmptyMovieClip('k', 3); k.q = 'v'; k.loadMovie('plain.swf');"
                             "stop();"))
      .showFrame();
  Loaded loaded;
  auto p = playerWith(m, loaded);
  std::vector<std::pair<std::string, std::string>> opened;
  // These hooks replace the ones set by playerWith. Loads are recorded and refused, since the
  // requests are what matters here, and page openings are recorded separately.
  movie::PlayerHooks hooks;
  hooks.load = [&loaded](const movie::LoadRequest& r, movie::LoadAnswer answer) {
    loaded.requests.push_back(r);
    answer(std::nullopt);
  };
  hooks.openUrl = [&](const std::string& u, const std::string& w) { opened.emplace_back(u, w); };
  p->setHooks(std::move(hooks));
  p->start();
  p->advance();
  EXPECT_EQ(p->variable("r"), "true");
  ASSERT_EQ(opened.size(), 1u);
  // The openUrl hook receives an address and a window name and nothing more, so the variables
  // travel in the address even though the script names POST.
  EXPECT_EQ(opened[0].first, "http://example.com/f?a=1&b=x%20y");
  EXPECT_EQ(opened[0].second, "_blank");
  // The requests come in script order. LoadVars.send is not among them, as it opens a page instead
  // of loading data.
  ASSERT_EQ(loaded.requests.size(), 3u);
  // GET appends the clip's variables to the address, while the POST request below keeps its
  // address unchanged and carries them in the body.
  EXPECT_EQ(loaded.requests[0].url, "get.swf?q=z");
  EXPECT_FALSE(loaded.requests[0].post);
  EXPECT_EQ(loaded.requests[1].url, "post.swf");
  EXPECT_TRUE(loaded.requests[1].post);
  EXPECT_EQ(loaded.requests[1].body, "q=w");
  // Without a method the clip's variable k.q is not sent at all.
  EXPECT_EQ(loaded.requests[2].url, "plain.swf");
  EXPECT_FALSE(loaded.requests[2].post);
}
