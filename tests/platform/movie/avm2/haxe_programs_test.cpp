// Programs compiled by haxe (an independent ActionScript 3 compiler) run on the engine; each
// traces its results, compared with the values the language reference gives.
#include <gtest/gtest.h>

#include "haxe_harness.h"
#include "need.h"

namespace {

// Classes the programs share.
const char* kLibrary = R"(
interface Named { function describe():String; }
class Animal implements Named {
  public static var count = 0;
  public var name:String;
  public var legs:Int = 4;
  public function new(n:String) { name = n; count++; }
  public function speak():String { return name + " makes a sound"; }
  public function describe():String { return name + " has " + legs + " legs"; }
}
class Dog extends Animal {
  public function new(n:String) { super(n); }
  override public function speak():String { return name + " says woof"; }
}
class MyError {
  public var why:String;
  public function new(w:String) { why = w; }
}
)";

std::string program(const std::string& body) {
  return std::string(kLibrary) +
         "class Main {\n"
         "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
         "  static function main() {\n" +
         body + "\n  }\n}\n";
}

avm2test::Run runProgram(const std::string& body, int frames = 2) {
  std::string error;
  const auto swf = avm2test::compileHaxe(program(body), error);
  EXPECT_FALSE(swf.empty()) << error;
  return avm2test::play(swf, frames);
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

#define REQUIRE_HAXE() VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed")

TEST(HaxePrograms, ArithmeticAndStrings) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"(
    var s = 0; for (i in 0...10) s += i; t(s);
    t(7 / 2); t(Std.int(7 / 2)); t(-7 % 3); t(0.1 + 0.2); t(1e21); t(1 / 3);
    t("abc".toUpperCase() + "-" + "Hello".charAt(1) + "-" + "hello".indexOf("l"));
    t("a,b,,c".split(",").length); t("x".charCodeAt(0)); t(String.fromCharCode(65) + String.fromCharCode(66));
    t(Std.parseInt("42") + 1); t(Std.parseFloat("3.5e2")); t("hello".substr(1, 3)); t("hello".substring(3, 1));
  )");
  EXPECT_EQ(joined(r.traces),
            "45\n3.5\n3\n-1\n0.30000000000000004\n1e+21\n0.3333333333333333\nABC-e-"
            "2\n4\n120\nAB\n43\n350\nell\nel\n")
      << joined(r.warnings);
}

TEST(HaxePrograms, ArraysAndSorting) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"(
    var a = [5, 3, 9, 1];
    a.sort(function(x, y) return x - y); t(a.join(","));
    a.push(7); t(a.length); t(a.pop()); t(a.shift()); a.unshift(0); t(a.toString());
    t(a.indexOf(9)); t(a.slice(1, 3).join("|")); a.reverse(); t(a.join(","));
    var b = a.concat([100]); t(b.length); t(a.splice(1, 2).join(",")); t(a.join(","));
    var raw:Dynamic = untyped __new__(Array, "b", "C", "a");
    raw.sort(); t(raw.join(","));
    raw.sort(1); t(raw.join(","));
    var nums:Dynamic = untyped __new__(Array, 10, 9, 100);
    nums.sort(16 | 2); t(nums.join(","));
    var people:Dynamic = untyped __new__(Array, {n: "b", age: 30}, {n: "a", age: 25});
    people.sortOn("age", 16); t(people[0].n);
    t([1, 2, 3].map(function(x) return x * 2).join(","));
    t([1, 2, 3, 4].filter(function(x) return x % 2 == 0).join(","));
  )");
  EXPECT_EQ(
      joined(r.traces),
      "1,3,5,9\n5\n7\n1\n0,3,5,9\n3\n3|5\n9,5,3,0\n5\n5,3\n9,0\nC,a,b\na,b,C\n100,10,9\na\n2,4,6\n2,4\n")
      << joined(r.warnings);
}

TEST(HaxePrograms, ClassesAndClosures) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"(
    var d = new Dog("rex"); t(d.speak()); t(d.name); t(Animal.count);
    var an:Animal = d; t(an.speak()); t(Std.isOfType(an, Dog)); t(Std.isOfType(an, Named));
    d.legs = 3; t(d.legs); t(d.describe());
    var counter = 0; var inc = function() { counter++; return counter; };
    inc(); inc(); t(inc());
    var adders = [for (i in 0...3) function(x) return x + i];
    t(adders[2](10));
    var f = d.speak; t(f());
    t(Type.getClassName(Type.getClass(d)));
  )");
  EXPECT_EQ(
      joined(r.traces),
      "rex says woof\nrex\n1\nrex says woof\ntrue\ntrue\n3\nrex has 3 legs\n3\n12\nrex says woof\nDog\n")
      << joined(r.warnings);
}

TEST(HaxePrograms, ExceptionsAndIteration) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"(
    try { throw "boom"; } catch (e:String) { t("caught " + e); }
    try { var o:Dynamic = null; o.x = 1; } catch (e:Dynamic) { t(Std.string(e).indexOf("1009") >= 0); }
    try { throw new MyError("bad"); } catch (e:MyError) { t("mine " + e.why); } catch (e:Dynamic) { t("other"); }
    var o = {a: 1, b: 2}; var keys = Reflect.fields(o); keys.sort(Reflect.compare); t(keys.join(","));
    var m = new Map<String, Int>(); m.set("x", 5); m.set("y", 6); t(m.get("y")); t(m.exists("z"));
    var sum = 0; for (k in m.keys()) sum += m.get(k); t(sum);
    var im = new Map<Int, String>(); im.set(3, "three"); t(im.get(3));
    t(Math.floor(-1.5)); t(Math.round(2.5)); t(Math.max(3, 7)); t(Math.abs(-4)); t(Math.sqrt(16));
    t(Std.string(1.0 / 0)); t(Math.isNaN(Math.NaN));
  )");
  EXPECT_EQ(joined(r.traces),
            "caught boom\ntrue\nmine bad\na,b\n6\nfalse\n11\nthree\n-2\n3\n7\n4\n4\nInfinity\ntrue\n")
      << joined(r.warnings);
}

TEST(HaxePrograms, NumberFormatting) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"(
    var x:Dynamic = 3.14159;
    t(x.toFixed(2)); t(x.toPrecision(3)); t((255:Dynamic).toString(16)); t((-255:Dynamic).toString(2));
    t((0.000001234:Dynamic).toPrecision(2)); t((123456:Dynamic).toExponential(2)); t((1.005:Dynamic).toFixed(2));
    var i:Int = 2147483647; i++; t(i); t(7 >>> 1); t(-1 >>> 28); t(1 << 31);
    t(Std.int(-3.7)); t(Std.parseInt("0x1F")); t(100000000000000000000.0); t(0.000001); t(0.0000001);
  )");
  EXPECT_EQ(joined(r.traces),
            "3.14\n3.14\nff\n-11111111\n0.0000012\n1.23e+5\n1.00\n-2147483648\n3\n15\n-2147483648\n-3\n31\n"
            "100000000000000000000\n0.000001\n1e-7\n")
      << joined(r.warnings);
}

TEST(HaxePrograms, JsonBytesDatesAndTimers) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"(
    var json:Dynamic = untyped __global__["JSON"];
    var o:Dynamic = json.parse('{"a":[1,2,{"b":"x"}],"c":true,"d":null}');
    t(o.a[2].b); t(o.a.length); t(o.c); t(json.stringify(o));
    t(json.stringify((untyped __new__(Array, 1, "two", null)), null, 1));
    try { json.parse("{bad"); } catch (e:Dynamic) { t(Std.string(e).indexOf("1132") >= 0); }
    var b = new flash.utils.ByteArray();
    b.writeInt(258); b.writeUTF("hé"); b.endian = flash.utils.Endian.LITTLE_ENDIAN; b.writeShort(1);
    t(b.length); b.position = 0; b.endian = flash.utils.Endian.BIG_ENDIAN; t(b.readInt()); t(b.readUTF());
    t(b[3]);
    var big = new flash.utils.ByteArray(); for (i in 0...1000) big.writeByte(i % 7);
    big.compress(); t(big.length < 1000); big.uncompress(); t(big.length); t(big[13]);
    big.deflate(); big.inflate(); t(big[20]);
    try { b.position = b.length; b.readInt(); } catch (e:Dynamic) { t(Std.string(e).indexOf("2030") >= 0); }
    var d:Dynamic = untyped __new__(Date, 0); t(d.getUTCFullYear()); t(d.getTime());
    var u:Float = untyped Date.UTC(2000, 1, 29, 12, 30); t(u);
    var d2:Dynamic = untyped __new__(Date, u); t(d2.getUTCMonth()); t(d2.getUTCDate()); t(d2.getUTCDay());
    var n = 0;
    var timer = new flash.utils.Timer(10, 2);
    timer.addEventListener("timer", function(e) { n++; t("tick " + n); });
    timer.addEventListener("timerComplete", function(e) { t("done " + timer.running); });
    timer.start();
    untyped __global__["flash.utils.setTimeout"](function() t("timeout"), 1);
  )",
                            6);
  EXPECT_EQ(
      joined(r.traces),
      "x\n3\ntrue\n{\"a\":[1,2,{\"b\":\"x\"}],\"c\":true,\"d\":null}\n[\n 1,\n \"two\",\n null\n]\ntrue\n"
      "11\n258\nhé\n2\ntrue\n1000\n6\n6\ntrue\n1970\n0\n951827400000\n1\n29\n2\n"
      "tick 1\ntimeout\ntick 2\ndone false\n")
      << joined(r.warnings);
}

TEST(HaxePrograms, RegularExpressions) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"hx(
    var r = ~/(\d+)-(\d+)/;
    t(r.match("a 12-34 b")); t(r.matched(2)); t(r.matchedPos().pos);
    t(~/o/g.replace("foo boo", "0")); t(~/\s+/g.split("a  b c").join("|"));
    t(~/^HELLO$/i.match("hello"));
    var s:Dynamic = "Hello World";
    t(s.replace(untyped __new__(flash.utils.RegExp, "(o)", "g"), "[$1]"));
    t(s.search(untyped __new__(flash.utils.RegExp, "W"))); t(s.match(untyped __new__(flash.utils.RegExp, "l+", "g")).join(","));
    var re:Dynamic = untyped __new__(flash.utils.RegExp, "a(z)?", "g"); var m:Dynamic = re.exec("xaya"); t(m.index); t(re.lastIndex);
    t(m[1] == null);
  )hx");
  EXPECT_EQ(joined(r.traces), "true\n34\n2\nf00 b00\na|b|c\ntrue\nHell[o] W[o]rld\n6\nll,l\n1\n2\ntrue\n")
      << joined(r.warnings);
}

TEST(HaxePrograms, XmlAccess) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"hx(
    var x:Dynamic = untyped __new__(flash.xml.XML, '<menu id="m1"><item n="1">Open</item><item n="2">Save &amp; quit</item><sep/></menu>');
    t(x.name()); t(x.attribute("id")); t(x.children().length()); t(x.item.length());
    t(x.item[1]); t(x.item[0].attribute("n")); t(x.child("sep").toXMLString());
    t(x.item.toXMLString());
    t(x.toXMLString());
    try { untyped __new__(flash.xml.XML, "<a><b></a>"); } catch (e:Dynamic) { t(Std.string(e).indexOf("1090") >= 0); }
  )hx");
  EXPECT_EQ(joined(r.traces),
            "menu\nm1\n3\n2\nSave & quit\n1\n<sep/>\n<item n=\"1\">Open</item>\n<item n=\"2\">Save &amp; "
            "quit</item>\n"
            "<menu id=\"m1\">\n  <item n=\"1\">Open</item>\n  <item n=\"2\">Save &amp; quit</item>\n  "
            "<sep/>\n</menu>\ntrue\n")
      << joined(r.warnings);
}

TEST(HaxePrograms, VectorsDictionariesAndReflection) {
  REQUIRE_HAXE();
  const auto r = runProgram(R"hx(
    var v = new flash.Vector<Int>(); v.push(3); v.push(untyped 7.9); v.push(-2);
    t(v.length); t(v[1]); t(v.join("/"));
    var fixedV = new flash.Vector<Float>(2, true); t(fixedV[0]);
    try { fixedV.push(1.5); } catch (e:Dynamic) { t(Std.string(e).indexOf("1126") >= 0); }
    try { var x = v[10]; t(x); } catch (e:Dynamic) { t(Std.string(e).indexOf("1125") >= 0); }
    var k1 = new Animal("a"), k2 = new Animal("b");
    var m = new haxe.ds.ObjectMap<Animal, String>(); m.set(k1, "first"); m.set(k2, "second");
    t(m.get(k2)); t(m.exists(new Animal("c"))); m.remove(k1); t(m.exists(k1));
    var f = function(a:Int, b:Int) return a * 10 + b;
    t(Reflect.callMethod(null, f, [4, 2]));
    var d = new Dog("d"); t(Reflect.callMethod(d, Reflect.field(d, "speak"), []));
    t(Type.getClassName(Type.getSuperClass(Dog)));
    t(Reflect.hasField({q: 1}, "q")); t(Type.typeof(1.5)); t(Std.isOfType(3, Float));
  )hx");
  EXPECT_EQ(
      joined(r.traces),
      "3\n7\n3/7/-2\n0\ntrue\ntrue\nsecond\nfalse\nfalse\n42\nd says woof\nAnimal\ntrue\nTFloat\ntrue\n")
      << joined(r.warnings);
}

}  // namespace
