// Hand-written ABC for what a compiler never emits on its own: damaged blocks, runaway loops,
// endless recursion; and a document class that drives the root timeline.
#include <gtest/gtest.h>

#include "haxe_harness.h"
#include "movie/runtime/player.h"
#include "swfgen/swfgen.h"

namespace {

using swfgen::Abc;
using swfgen::Code;

constexpr std::uint8_t kGetLocal0 = 0xD0, kPushScope = 0x30;

struct DocClass {
  Abc abc;
  std::uint32_t trace, stop, addFrameScript;
  DocClass() {
    trace = abc.publicName("trace");
    stop = abc.publicName("stop");
    addFrameScript = abc.publicName("addFrameScript");
  }
  // class Doc extends flash.display.MovieClip, whose constructor runs `body` after super().
  void define(const Code& body) {
    Code iinit;
    iinit.op(kGetLocal0).op(kPushScope).op(kGetLocal0).op(0x49, 0);
    for (std::uint8_t b : body.bytes()) iinit.u8(b);
    iinit.returnVoid();
    const auto ctor = abc.method(iinit, 0, 2);
    const auto cinit = abc.method(Code().returnVoid());
    const auto clip = abc.packageName("flash.display", "MovieClip");
    const auto doc = abc.publicName("Doc");
    abc.klass(doc, clip, ctor, cinit);
    Code init;
    init.op(kGetLocal0).op(kPushScope).op(0x65).u8(0).op(0x60, clip).op(0x58, 0).op(0x68, doc).returnVoid();
    abc.script(abc.method(init), {{doc, 4, 0}});
  }
  std::vector<unsigned char> movie(int frames = 3, bool lazy = false, bool bound = true) {
    swfgen::Movie m(10);
    m.fileAttributes(0x08);
    m.tag(82, swfgen::doAbcBody(abc.bytes(), "doc", lazy));
    if (bound) m.tag(76, swfgen::symbolClassBody({{0, "Doc"}}));
    m.showFrame(frames);
    return m.bytes();
  }
};

bool mentions(const std::vector<std::string>& lines, const std::string& what) {
  for (const auto& l : lines)
    if (l.find(what) != std::string::npos) return true;
  return false;
}

TEST(AbcMovies, DocumentClassStopsTheRootInItsConstructor) {
  DocClass d;
  d.define(Code().op(kGetLocal0).op(0x4F, d.stop, 0));
  const auto r = avm2test::play(d.movie(), 3);
  EXPECT_EQ(r.frame, 0);
  EXPECT_FALSE(r.playing);
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
}

TEST(AbcMovies, FrameScriptsRunWhenTheirFrameIsEntered) {
  DocClass d;
  // Frame 2's script: trace("frame two"); this.stop().
  Code script;
  script.op(0x5D, d.trace)
      .op(0x2C, d.abc.string("frame two"))
      .op(0x4F, d.trace, 1)
      .op(kGetLocal0)
      .op(0x4F, d.stop, 0)
      .returnVoid();
  const auto fn = d.abc.method(script);
  d.define(Code().op(kGetLocal0).op(0x24).u8(1).op(0x40, fn).op(0x4F, d.addFrameScript, 2));
  const auto r = avm2test::play(d.movie(), 4);
  EXPECT_EQ(r.traces, std::vector<std::string>{"frame two"});
  EXPECT_EQ(r.frame, 1);
  EXPECT_FALSE(r.playing);
}

TEST(AbcMovies, LazyBlocksRunWhenTheirDefinitionsAreFirstNeeded) {
  struct Case {
    bool lazy, bound;
    std::vector<std::string> traces;
  };
  const Case cases[] = {
      {false, false, {"ctor"}},  // an eager block runs its entry script, which builds Doc here
      {true, false, {}},         // a lazy one waits, and nothing names its class
      {true, true, {"ctor"}},    // the document class is looked up: the script runs first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lazy) + std::to_string(c.bound));
    DocClass d;
    d.define(Code().op(0x5D, d.trace).op(0x2C, d.abc.string("ctor")).op(0x4F, d.trace, 1));
    // Without a SymbolClass, a last script (the entry) constructs Doc itself.
    if (!c.bound) {
      const auto doc = d.abc.publicName("Doc");
      Code init;
      init.op(kGetLocal0).op(kPushScope).op(0x5D, doc).op(0x4A, doc, 0).op(0x29).returnVoid();
      d.abc.script(d.abc.method(init));  // the last script is the entry
    }
    const auto r = avm2test::play(d.movie(2, c.lazy, c.bound), 1);
    EXPECT_EQ(r.traces, c.traces);
  }
}

// A script whose init is `code`, in a movie of three frames.
std::vector<unsigned char> scriptMovie(Abc& abc, const Code& code, std::vector<Abc::Trait> traits = {}) {
  abc.script(abc.method(code, 0, 1, 8, 4), std::move(traits));
  swfgen::Movie m(10);
  m.fileAttributes(0x08);
  m.tag(82, swfgen::doAbcBody(abc.bytes(), "s"));
  m.showFrame(3);
  return m.bytes();
}

TEST(AbcMovies, RunawayLoopIsStoppedAndTheTimelinePlaysOn) {
  Abc abc;
  Code loop;
  loop.op(0x09).branch(0x10, 0);  // label: jump label
  const auto r = avm2test::play(scriptMovie(abc, loop), 2, 20000);
  EXPECT_TRUE(mentions(r.warnings, "ran too long")) << r.warnings.size();
  EXPECT_EQ(r.frame, 2);
  EXPECT_TRUE(r.playing);
}

TEST(AbcMovies, EndlessRecursionIsAStackOverflowError) {
  Abc abc;
  const auto f = abc.publicName("f");
  Code body;
  body.op(kGetLocal0).op(0x4F, f, 0).returnVoid();  // this.f()
  const auto fm = abc.method(body);
  Code init;
  init.op(kGetLocal0).op(kPushScope).op(kGetLocal0).op(0x4F, f, 0).returnVoid();
  const auto r = avm2test::play(scriptMovie(abc, init, {{f, 1, fm}}), 2);
  EXPECT_TRUE(mentions(r.warnings, "uncaught Error: Error #1023: Stack overflow")) << r.warnings.size();
  EXPECT_EQ(r.frame, 2);
}

TEST(AbcMovies, DescendantOperatorFindsElementsAtAnyDepth) {
  Abc abc;
  const auto trace = abc.publicName("trace");
  Code c;  // trace(new XML("...")..b)
  c.op(0x5D, trace)
      .op(0x60, abc.publicName("XML"))
      .op(0x2C, abc.string("<a><b>1</b><c><b>2</b><d><b>3</b></d></c></a>"))
      .op(0x42, 1)
      .op(0x59, abc.publicName("b"))
      .op(0x4F, trace, 1)
      .returnVoid();
  const auto r = avm2test::play(scriptMovie(abc, c), 1);
  EXPECT_EQ(r.traces, std::vector<std::string>{"123"});
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
}

TEST(AbcMovies, DamagedBlocksAreReportedWithTheirOffsetAndNeverRun) {
  struct Case {
    const char* name;
    std::function<std::vector<unsigned char>()> movie;
    const char* expect;
  };
  auto withCode = [](std::function<void(Abc&, Code&)> write) {
    return [write] {
      Abc abc;
      Code c;
      // Whatever runs first would be traced, so no trace means the block never ran.
      c.op(0x5D, abc.publicName("trace")).op(0x2C, abc.string("ran")).op(0x4F, abc.publicName("trace"), 1);
      write(abc, c);
      return scriptMovie(abc, c);
    };
  };
  const Case cases[] = {
      {"unknown opcode", withCode([](Abc&, Code& c) { c.op(0xFF).returnVoid(); }), "opcode 0xff"},
      {"string out of range", withCode([](Abc&, Code& c) { c.op(0x2C, 999).returnVoid(); }),
       "string index 999"},
      {"jump outside", withCode([](Abc&, Code& c) { c.op(0x10).s24(5000).returnVoid(); }),
       "outside the instructions"},
      {"local out of range", withCode([](Abc&, Code& c) { c.op(0x62, 40).returnVoid(); }),
       "local register 40"},
      {"bad multiname namespace", withCode([](Abc& a, Code& c) {
         a.extraMultinames.push_back({0x07, 0x7F, 0x01});
         c.returnVoid();
       }),
       "multiname namespace index 127"},
      {"cut short",
       [] {
         Abc abc;
         abc.script(abc.method(Code().returnVoid()));
         auto bytes = abc.bytes();
         bytes.resize(bytes.size() - 6);
         swfgen::Movie m(10);
         m.fileAttributes(0x08);
         m.tag(82, swfgen::doAbcBody(bytes, "s"));
         m.showFrame(3);
         return m.bytes();
       },
       "ends inside a record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = avm2test::play(c.movie(), 2);
    EXPECT_TRUE(r.traces.empty());
    EXPECT_TRUE(mentions(r.warnings, "is damaged at byte")) << (r.warnings.empty() ? "" : r.warnings[0]);
    EXPECT_TRUE(mentions(r.warnings, c.expect)) << (r.warnings.empty() ? "" : r.warnings[0]);
    EXPECT_EQ(r.frame, 2);  // the timeline plays on
  }
}

}  // namespace

// callmethod picks the receiver's method by dispatch id, the override in a subclass included;
// an id the receiver has no method for is a VerifyError.
TEST(AbcMovies, CallMethodRunsTheMethodOfItsDispatchId) {
  Abc abc;
  const auto trace = abc.publicName("trace"), object = abc.publicName("Object");
  const auto a = abc.publicName("A"), b = abc.publicName("B");
  const auto one = abc.publicName("one"), two = abc.publicName("two");
  auto returning = [&](const char* s) { return abc.method(Code().op(0x2C, abc.string(s)).op(0x48)); };
  Code ctor;
  ctor.op(kGetLocal0).op(0x49, 0).returnVoid();
  const auto cinit = abc.method(Code().returnVoid());
  abc.klass(a, object, abc.method(ctor), cinit,
            {{one, 1, returning("A.one"), 0, 1}, {two, 1, returning("A.two"), 0, 2}});
  abc.klass(b, a, abc.method(ctor), abc.method(Code().returnVoid()), {{two, 1, returning("B.two"), 2, 2}});
  Code init;
  init.op(kGetLocal0).op(kPushScope);
  init.op(0x65).u8(0).op(0x60, object).op(0x58, 0).op(0x68, a);
  init.op(0x65).u8(0).op(0x60, a).op(0x58, 1).op(0x68, b);
  for (auto [cls, id] : {std::pair{b, 1u}, {b, 2u}, {a, 2u}, {a, 9u}})
    init.op(0x5D, trace).op(0x5D, cls).op(0x4A, cls, 0).op(0x43, id, 0).op(0x4F, trace, 1);
  init.returnVoid();
  const auto r = avm2test::play(scriptMovie(abc, init, {{a, 4, 0}, {b, 4, 1}}), 1);
  EXPECT_EQ(r.traces, (std::vector<std::string>{"A.one", "B.two", "A.two"}));
  EXPECT_TRUE(mentions(r.warnings, "VerifyError")) << r.warnings.size();
}

// stage.quality reaches the player's host, which draws at that quality; a name that is no
// quality changes nothing. It reads back in capitals, as StageQuality names them.
TEST(AbcMovies, StageQualityChangesThePlayersQuality) {
  DocClass d;
  const auto stage = d.abc.publicName("stage"), quality = d.abc.publicName("quality");
  Code body;
  for (const char* q : {"low", "fuzzy", "best"}) {
    body.op(kGetLocal0).op(0x66, stage).op(0x2C, d.abc.string(q)).op(0x61, quality);
    body.op(0x5D, d.trace).op(kGetLocal0).op(0x66, stage).op(0x66, quality).op(0x4F, d.trace, 1);
  }
  d.define(body);
  std::vector<movie::Quality> set;
  const auto r = avm2test::play(d.movie(), 1, 1000000, [&](movie::PlayerHooks& h) {
    h.setQuality = [&](movie::Quality q) { set.push_back(q); };
  });
  EXPECT_EQ(r.traces, (std::vector<std::string>{"LOW", "LOW", "BEST"}));
  EXPECT_EQ(set, (std::vector<movie::Quality>{movie::Quality::Low, movie::Quality::Best}));
}

// The E4X filter as compilers write it: checkfilter, then a loop over the list that pushes
// each item as a with-scope, tests it and puts the items that pass into a new XMLList by
// their index. A name the item lacks is a ReferenceError; a filter on other values, a
// TypeError.
TEST(AbcMovies, XmlFilterKeepsTheItemsThatPass) {
  struct Case {
    const char* source;  // what is filtered: XML text, or a string when not markup
    int id;              // the filter: @id == id
    const char* traced;  // toXMLString of the result
    const char* warning;
  } cases[] = {
      {"<r><i id='1'>a</i><i id='2'>b</i><i id='1'>c</i></r>", 1, "<i id=\"1\">a</i>\n<i id=\"1\">c</i>",
       nullptr},
      {"<r><i id='1'>a</i><i id='2'>b</i></r>", 3, "", nullptr},
      {"<r><i id='2'>b</i><i>c</i></r>", 2, nullptr, "ReferenceError: Error #1065"},
      {"text", 1, nullptr, "TypeError: Error #1123"},
  };
  for (const auto& k : cases) {
    Abc abc;
    const auto trace = abc.publicName("trace"), xml = abc.publicName("XML");
    const auto xmlList = abc.publicName("XMLList"), item = abc.publicName("i");
    const auto toXmlString = abc.publicName("toXMLString");
    const auto idName = abc.string("id");
    const auto publicNs = abc.ns(0x16, "");
    const auto last = abc.publicName("unused");
    const std::uint32_t attrId = last + 1, runtimeName = last + 2;  // the raw entries below
    abc.extraMultinames.push_back({0x0D, std::uint8_t(publicNs), std::uint8_t(idName)});  // QNameA @id
    abc.extraMultinames.push_back({0x11});                                                // RTQNameL
    Code c;
    c.op(kGetLocal0).op(kPushScope);
    if (std::string(k.source).front() == '<')
      c.op(0x5D, xml).op(0x2C, abc.string(k.source)).op(0x4A, xml, 1).op(0x66, item);
    else
      c.op(0x2C, abc.string(k.source));
    c.op(0x78).op(0x63, 1);                                // checkfilter; local 1 = the list
    c.op(0x24).u8(0).op(0x63, 2);                          // local 2 = 0, the index
    c.op(0x5D, xmlList).op(0x4A, xmlList, 0).op(0x63, 3);  // local 3 = new XMLList()
    // item = nextvalue; with (item) if (@id == id) result[index] = item. Its size does not
    // depend on where it goes, so a first writing gives the offsets.
    auto body = [&](Code& out, std::size_t popAt) {
      out.op(0x62, 1).op(0x62, 2).op(0x23).op(0x2A).op(0x63, 4).op(0x1C);
      out.op(0x5D, attrId).op(0x66, attrId).op(0x24).u8(std::uint8_t(k.id)).op(0xAB).branch(0x12, popAt);
      out.op(0x62, 3).op(0x31, publicNs).op(0x62, 2).op(0x62, 4).op(0x61, runtimeName);
      const std::size_t at = out.size();
      out.op(0x1D);
      return at;
    };
    Code sizing;
    const std::size_t popOffset = body(sizing, 0), bodySize = sizing.size();
    const std::size_t start = c.size() + 4;  // after the jump to the loop's test
    c.branch(0x10, start + bodySize);
    body(c, start + popOffset);
    c.op(0x32, 1, 2).branch(0x11, start);  // hasnext2 1 2; iftrue body
    c.op(0x5D, trace).op(0x62, 3).op(0x46, toXmlString, 0).op(0x4F, trace, 1).returnVoid();
    abc.script(abc.method(c, 0, 5, 8, 4));
    swfgen::Movie m(10);
    m.fileAttributes(0x08);
    m.tag(82, swfgen::doAbcBody(abc.bytes(), "filter"));
    m.showFrame();
    const auto r = avm2test::play(m.bytes(), 1);
    if (k.traced) {
      EXPECT_EQ(r.traces, std::vector<std::string>{k.traced}) << k.source;
      EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    } else {
      EXPECT_TRUE(r.traces.empty()) << k.source;
      EXPECT_TRUE(mentions(r.warnings, k.warning))
          << k.source << ": " << (r.warnings.empty() ? "" : r.warnings.front());
    }
  }
}
