// Library classes of ActionScript 3 that programs compiled by haxe (an independent compiler)
// use: XML changes, flash.utils.Proxy, ByteArray's AMF. Each program traces its results,
// compared with the values the language reference gives.
#include <gtest/gtest.h>

#include "haxe_harness.h"
#include "need.h"

namespace {

// Ends each trace with a newline, the last one included, so {"a", "b"} gives "a\nb\n" and an empty
// list gives "". Expected strings must therefore finish with \n. A trace that holds line breaks
// itself looks the same as several traces.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// A program whose Main.main runs `body`, with t() tracing; `classes` go before Main.
avm2test::Run run(const std::string& body, const std::string& classes = {}) {
  // The imports come first because Haxe wants them ahead of any type. `body` is pasted inside
  // main, so it can hold statements and local functions but no classes. t() calls the player's own
  // global trace, since Haxe's trace would put the source position before the text and break the
  // comparisons.
  const std::string source = "import flash.xml.XML;\nimport flash.utils.ByteArray;\n" + classes +
                             "class Main {\n"
                             "  static function t(v:Dynamic) { untyped __global__[\"trace\"](v); }\n"
                             "  static function main() {\n" +
                             body + "\n  }\n}\n";
  std::string error;
  const auto swf = avm2test::compileHaxe(source, error);
  // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns void.
  // A failed compile therefore prints the compiler's message here and still goes on to play the
  // empty result.
  EXPECT_FALSE(swf.empty()) << error;
  return avm2test::play(swf, 2);
}

// A macro, so that the check expands in the body of the test itself. Each test invokes it before
// run(), which cannot work without the compiler.
#define REQUIRE_HAXE() VFP_NEED_TOOL(avm2test::haxeAvailable(), "haxe is not installed")

TEST(As3Library, XmlChangesByMethodsAssignmentAndDelete) {
  REQUIRE_HAXE();
  // `d` is the same object as `x`, but typed Dynamic, so assignments through it become run-time
  // property writes. Setting d.a changes the text of the existing <a>, while d.c finds no <c> and
  // appends one, which makes four children: z, a, b, c. The last line tries to put a node inside
  // itself, which must throw.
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
  // The first trace alone fills five lines, because toXMLString indents nested elements by two
  // spaces. An element holding only text stays on one line, as <r>plain</r> does. The warnings are
  // printed on a mismatch because an uncaught error is reported there and not among the traces.
  EXPECT_EQ(joined(r.traces),
            "<r>\n  <z/>\n  <a>1</a>\n  <b>2</b>\n</r>\n"
            "7 one\n4\n9 0\n0 0\n<r>plain</r>\ncycle refused\n")
      << joined(r.warnings);
}

// A Proxy subclass answers for what its instances do not declare: get, set, call, `in`,
// delete and enumeration; a method it does not override is an IllegalOperationError.
TEST(As3Library, ProxySubclassAnswersForUndeclaredNames) {
  REQUIRE_HAXE();
  // `declared` must bypass getProperty, which would answer "no declared" instead of 5. `order`
  // keeps the enumeration stable: a and b are added, a is removed, c is added, leaving b,c.
  // Indexes there start at 1 because 0 means the end: nextNameIndex goes 0 to 1, 1 to 2, then 2 to
  // 0, and nextName reads order[index - 1].
  const auto r = run(R"hx(
    var b:Dynamic = new Bag();
    t(b.missing);
    b.a = 1; b.b = "two";
    t(b.a + " " + b.b + " " + b.declared);
    t(b.greet("x", 2));
    t(untyped __in__("a", b)); t(untyped __in__("zz", b));
    t(untyped __delete__(b, "a")); t(untyped __in__("a", b));
    b.c = 3;
    var names = [];
    for (k in Reflect.fields(b)) names.push(k);
    t(names.join(","));
    var p:Dynamic = new Plain();
    try { t(p.x); } catch (e:Dynamic) { t(Std.string(e).indexOf("2088") >= 0); }
  )hx",
                     R"hx(class Bag extends flash.utils.Proxy {
  var store:Dynamic;
  var order:Array<String>;
  public var declared:Int = 5;
  public function new() { super(); store = {}; order = []; }
  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function getProperty(name:Dynamic):Dynamic {
    var k:String = name.localName;
    return untyped __in__(k, store) ? store[k] : "no " + k;
  }
  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function setProperty(name:Dynamic, value:Dynamic):Void {
    var k:String = Std.string(name);
    if (!untyped __in__(k, store)) order.push(k);
    untyped store[k] = value;
  }
  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function hasProperty(name:Dynamic):Bool {
    return untyped __in__(Std.string(name), store);
  }
  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function deleteProperty(name:Dynamic):Bool {
    var k = Std.string(name);
    order.remove(k);
    return untyped __delete__(store, k);
  }
  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function callProperty(name:Dynamic, rest:haxe.extern.Rest<Dynamic>):Dynamic {
    return name.localName + "(" + (untyped rest).join(",") + ")";
  }
  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function nextNameIndex(index:Int):Int {
    return index < order.length ? index + 1 : 0;
  }
  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function nextName(index:Int):String {
    return order[index - 1];
  }
  @:ns("http://www.adobe.com/2006/actionscript/flash/proxy") override function nextValue(index:Int):Dynamic {
    return store[untyped order[index - 1]];
  }
}
class Plain extends flash.utils.Proxy { public function new() { super(); } }
)hx");
  // The four booleans are, in order: "a" is present, "zz" is not, deleting "a" succeeds, and "a"
  // is gone afterwards. The final true only says that the error text contains 2088, so the rest of
  // its wording is not pinned.
  EXPECT_EQ(joined(r.traces), "no missing\n1 two 5\ngreet(x,2)\ntrue\nfalse\ntrue\nfalse\nb,c\ntrue\n")
      << joined(r.warnings);
}

// AMF3 and AMF0 as the public specifications write them: the bytes of small values, then
// round trips of nested data, typed objects by alias and an externalizable class.
TEST(As3Library, ByteArrayObjectsInAmf3AndAmf0) {
  REQUIRE_HAXE();
  // Each small value gets a new ByteArray, so its hex holds nothing from the one before. The
  // aliases must be registered before writeObject, or the objects would come back untyped. "two"
  // appears twice in the data, so AMF3 can write the second as a reference. Ext doubles its value
  // on reading, so 42 from 21 shows that readExternal ran. It is read straight after the first
  // object, which also checks that the first read stopped at the right byte.
  const auto r = run(R"hx(
    function hex(b:ByteArray):String {
      var s = ""; b.position = 0;
      while (b.bytesAvailable > 0) { var v = b.readUnsignedByte(); s += (v < 16 ? "0" : "") + StringTools.hex(v); }
      return s.toLowerCase();
    }
    var values:Array<Dynamic> = [1, "hi", {a: 1}, null, true, 1.5, -1];
    for (v in values) { var b = new ByteArray(); b.writeObject(v); t(hex(b)); }
    var b0 = new ByteArray(); b0.objectEncoding = 0; b0.writeObject({a: 1}); t(hex(b0));
    untyped __global__["flash.net.registerClassAlias"]("pt", Pt);
    untyped __global__["flash.net.registerClassAlias"]("ext", Ext);
    for (enc in [3, 0]) {
      var b = new ByteArray(); b.objectEncoding = enc;
      var p = new Pt(); p.x = 4; p.y = "why";
      var e = new Ext(); e.v = 21;
      var date = untyped __new__(Date, 86400000.0);
      var data = {list: ([1, "two", [3]] : Array<Dynamic>), same: "two", pt: p, when: date, nested: {deep: true}};
      b.writeObject(data);
      if (enc == 3) b.writeObject(e);
      b.position = 0;
      var back:Dynamic = b.readObject();
      t(back.list[1] + " " + back.list[2][0] + " " + back.same + " " + back.nested.deep + " " + back.when.getTime());
      t(Std.is(back.pt, Pt) + " " + back.pt.x + " " + back.pt.y);
      if (enc == 3) { var e2:Dynamic = b.readObject(); t(Std.is(e2, Ext) + " " + e2.v); }
    }
    var bad = new ByteArray(); bad.writeByte(0x09); bad.writeByte(0x7F); bad.position = 0;
    try { bad.readObject(); t("read"); } catch (err:Dynamic) { t("refused"); }
  )hx",
                     R"hx(
class Pt { public var x:Int = 0; public var y:String = ""; public function new() {} }
class Ext implements flash.utils.IExternalizable {
  public var v:Int = 0;
  public function new() {}
  public function writeExternal(o:flash.utils.IDataOutput) { o.writeInt(v); }
  public function readExternal(i:flash.utils.IDataInput) { v = i.readInt() * 2; }
}
)hx");
  // In 06056869 the length byte is 2 * 2 + 1 = 5, the low bit marking an inline string, followed
  // by the two letters of "hi". In 0a0b010361040101 an empty class name (01) comes before the key
  // "a" (0361) and the value 1 (0401), and an empty key (01) closes the object. The AMF0 pass has
  // no Ext line because that object is written only for encoding 3.
  EXPECT_EQ(joined(r.traces),
            "0401\n06056869\n0a0b010361040101\n01\n03\n053ff8000000000000\n04ffffffff\n"
            "03000161003ff0000000000000000009\n"
            "two 3 two true 86400000\ntrue 4 why\ntrue 42\n"
            "two 3 two true 86400000\ntrue 4 why\n"
            "refused\n")
      << joined(r.warnings);
}

// Namespaces of XML: declarations kept (and printed), namespace(prefix), addNamespace, name()
// as a QName, and lookup by a namespace-qualified name.
TEST(As3Library, XmlNamespacesAndQualifiedLookups) {
  REQUIRE_HAXE();
  // Both children have the local name item, so only the namespace tells them apart: the QName
  // lookup finds 1 and the plain child("item") finds 2. The xmlns:p declaration must not count as
  // an attribute, hence a length of 0.
  const auto r = run(R"hx(
    var x = new XML('<r xmlns:p="urn:p"><p:item>1</p:item><item>2</item></r>');
    var ns = x.namespace("p");
    t(ns.uri + " " + ns.prefix);
    t(untyped x[new flash.utils.QName(ns, "item")].toString() + " " + x.child("item").toString());
    var first:Dynamic = x.children()[0];
    var q:Dynamic = first.name();
    t(q.uri + " " + q.localName + " " + first.localName());
    t(x.attributes().length());
    x.addNamespace(new flash.utils.Namespace("q", "urn:q"));
    t(x.namespace("q").uri + " " + (x.toXMLString().indexOf('xmlns:q="urn:q"') > 0));
    t(new flash.utils.Namespace("urn:z").prefix);
    t(new flash.utils.Namespace("z", "urn:z").prefix);
  )hx");
  // A Namespace built from a URI alone has an undefined prefix, which traces as the word
  // "undefined". With two arguments the prefix comes first, giving z.
  EXPECT_EQ(joined(r.traces), "urn:p p\n1 2\nurn:p item item\n0\nurn:q true\nundefined\nz\n")
      << joined(r.warnings);
}

// Damaged AMF is an error the movie can catch, never a crash or a huge allocation: nesting
// past the cap, counts and lengths past the bytes, references out of range, unknown markers.
TEST(As3Library, DamagedAmfIsACatchableError) {
  REQUIRE_HAXE();
  // The digit before the colon is the objectEncoding and the rest is hex, written one byte per
  // pair. In the deep case each 090301 is an array of one item (03 is 1 * 2 + 1) with no named
  // keys, and the final 01 is a null inside the innermost one. That data is well formed, so only
  // the nesting cap can refuse it.
  const auto r = run(R"hx(
    var deep = ""; for (i in 0...300) deep += "090301"; deep += "01";
    var cases = [
      "3:" + deep,          // arrays nested 300 deep
      "3:06ff",             // a string whose length runs on
      "3:097f01",           // an array of 63 items in 3 bytes
      "3:0a02",             // a traits reference to nothing
      "3:0904",             // an object reference to nothing
      "3:0a0b0106",         // dynamic object, then a string reference to nothing
      "3:ee",               // no such marker
      "0:0c7fffffff41",     // a long string of 2 GB
      "0:070009",           // an AMF0 reference to nothing
      "0:0300",             // an object cut short
    ];
    var out = [];
    for (c in cases) {
      var b = new ByteArray();
      b.objectEncoding = Std.parseInt(c.charAt(0));
      var h = c.substr(2);
      var i = 0; while (i < h.length) { b.writeByte(Std.parseInt("0x" + h.substr(i, 2))); i += 2; }
      b.position = 0;
      try { b.readObject(); out.push("read"); } catch (e:Dynamic) { out.push(Std.string(untyped e.errorID)); }
    }
    t(out.join(","));
  )hx");
  // One number per case, in the order of the list, with "read" standing where damaged data was
  // accepted. 2030 is the end-of-file error, for input that stops in the middle of a length: 06ff
  // and 0300. The other eight give 2006, the out-of-range error, including counts and lengths
  // larger than the bytes that remain.
  EXPECT_EQ(joined(r.traces), "2006,2030,2006,2006,2006,2006,2006,2006,2006,2030\n") << joined(r.warnings);
}

}  // namespace
