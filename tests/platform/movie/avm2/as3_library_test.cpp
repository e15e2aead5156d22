// Library classes of ActionScript 3 that programs compiled by haxe (an independent compiler)
// use: XML changes, flash.utils.Proxy, ByteArray's AMF. Each program traces its results,
// compared with the values the language reference gives.
#include <gtest/gtest.h>

#include "haxe_harness.h"

namespace {

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// A program whose Main.main runs `body`, with t() tracing; `classes` go before Main.
avm2test::Run run(const std::string& body, const std::string& classes = {}) {
  const std::string source = "import flash.xml.XML;\nimport flash.utils.ByteArray;\n" + classes +
                             "class Main {\n"
                             "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
                             "  static function main() {\n" + body + "\n  }\n}\n";
  std::string error;
  const auto swf = avm2test::compileHaxe(source, error);
  EXPECT_FALSE(swf.empty()) << error;
  return avm2test::play(swf, 2);
}

#define REQUIRE_HAXE() \
  if (!avm2test::haxeAvailable()) GTEST_SKIP() << "haxe is not installed"

TEST(As3Library, XmlChangesByMethodsAssignmentAndDelete) {
  REQUIRE_HAXE();
  const auto r = run(R"(
    var x = new XML("<r><a>1</a></r>");
    x.appendChild(new XML("<b>2</b>"));
    x.prependChild("<z/>");
    t(x.toXMLString());
    var d:Dynamic = x;
    d.a = "one";
    untyped d["@id"] = "7";
    t(x.attribute("id").toString() + " " + d.a.toString());
    d.c = "new";
    t(x.children().length());
    x.replace("b", new XML("<q>9</q>"));
    t(x.child("q").toString() + " " + x.child("b").length());
    untyped __delete__(d, "a");
    untyped __delete__(d, "@id");
    t(x.child("a").length() + " " + x.attributes().length());
    x.setChildren("plain");
    t(x.toXMLString());
    try { x.appendChild(x); } catch (e:Dynamic) { t("cycle refused"); }
  )");
  EXPECT_EQ(joined(r.traces),
            "<r>\n  <z/>\n  <a>1</a>\n  <b>2</b>\n</r>\n"
            "7 one\n4\n9 0\n0 0\n<r>plain</r>\ncycle refused\n")
      << joined(r.warnings);
}

}  // namespace
