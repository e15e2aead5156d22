// TextFormat on ranges of ActionScript 1/2 fields: each case leaves its answer in r, as the
// ActionScript 2 language reference describes setTextFormat, getTextFormat, setNewTextFormat,
// replaceText, replaceSel and htmlText.
#include "fixture.h"
#include "swfgen/as2_mini.h"

using namespace rtest;

namespace {

// A field "f" made by script holding "abcdef", and two the timeline placed: "p", an input
// field of red "abc" bound to the variable v, and "h", an HTML field.
std::unique_ptr<movie::Player> run(const std::string& script) {
  swfgen::Movie m(8);
  swfgen::EditText plain;
  plain.bounds = {0, 2000, 0, 400};
  plain.text = "abc";
  plain.variable = "v";
  plain.color = movie::Rgba{255, 0, 0, 255};
  m.place(1, m.defineEditText(plain), swfgen::at(movie::Matrix{}, "p"));
  swfgen::EditText html;
  html.bounds = {0, 2000, 0, 400};
  html.html = true;
  html.readOnly = true;
  html.text = "<p>a &amp; <b>b</b></p>";
  m.place(2, m.defineEditText(html), swfgen::at(movie::Matrix{1, 0, 0, 1, 0, 1000}, "h"));
  const std::string setup =
      "_root.createTextField('f', 3, 0, 0, 200, 30); f.text = 'abcdef';"
      "var red = new TextFormat(null, null, 0xFF0000, true); var big = new TextFormat(null, 20);"
      "function c(i) { return f.getTextFormat(i).color; }";
  m.doAction(swfgen::as2mini::compile((setup + script).c_str())).showFrame();
  auto p = playerFor(m);
  if (p) p->start();
  return p;
}

}  // namespace

TEST(As2TextFormat, RangesTakeTheFormatAndReadBack) {
  const std::pair<const char*, const char*> cases[] = {
      // begin and end; a begin alone is one character
      {"f.setTextFormat(1, 3, red); var b = f.getTextFormat(1); r = c(0) + ',' + b.color + ',' + b.bold + "
       "',' + "
       "c(2) + ',' + c(3) + ',' + f.getTextFormat(3).bold;",
       "0,16711680,true,16711680,0,false"},
      {"f.setTextFormat(4, red); r = c(3) + ',' + c(4) + ',' + c(5);", "0,16711680,0"},
      // a field that differs within the range is null, the others keep their value
      {"f.setTextFormat(2, big); var g = f.getTextFormat(); var m = f.getTextFormat(1, 3); "
       "r = g.size + ',' + g.font + ',' + g.color + ',' + m.size + ',' + f.getTextFormat(0, 2).size;",
       "null,_sans,0,null,12"},
      // only the format's set fields change: the colour of a range survives a size over all
      {"f.setTextFormat(0, 2, red); f.setTextFormat(big); r = c(1) + ',' + f.getTextFormat().size + ',' + "
       "f.getTextFormat().color;",
       "16711680,20,null"},
      // paragraph fields take whole paragraphs
      {"f.text = 'ab' + String.fromCharCode(13) + 'cd'; f.setTextFormat(0, 1, new TextFormat(null, null, "
       "null, null, null, null, null, "
       "null, 'center', 5)); var a = f.getTextFormat(1); r = a.align + ',' + a.leftMargin + ',' + "
       "f.getTextFormat(3).align + ',' + f.getTextFormat().align + ',' + c(1);",
       "center,5,left,null,0"},
      // ranges that name no characters change nothing
      {"f.setTextFormat(3, 1, red); f.setTextFormat(6, red); f.setTextFormat('x', red); f.setTextFormat(2, "
       "2, red); "
       "r = f.getTextFormat().color;",
       "0"},
      {"f.setTextFormat(-5, 2, red); r = c(0) + ',' + c(2);", "16711680,0"},
      {"f.setTextFormat(new TextFormat('Arial', null, null, null, null, null, 'http://a/', '_blank')); "
       "var g = f.getTextFormat(2); r = g.font + ',' + g.url + ',' + g.target;",
       "Arial,http://a/,_blank"},
  };
  for (const auto& [script, want] : cases) {
    auto p = run(script);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->variable("r"), want) << script;
  }
}

TEST(As2TextFormat, NewTextTakesTheNewTextFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"f.setNewTextFormat(big); r = f.getTextFormat(0).size; f.text = 'xy'; "
       "r = r + ',' + f.getTextFormat(0).size + ',' + f.getNewTextFormat().size;",
       "12,20,20"},
      // assigned text is all in the new-text format: earlier ranges go
      {"f.setTextFormat(0, 1, red); f.text = 'xyz'; r = c(0) + ',' + f.getNewTextFormat().color;", "0,0"},
      // an empty field keeps the whole-field format for the text to come
      {"f.text = ''; f.setTextFormat(big); f.text = 'q'; r = f.getTextFormat(0).size;", "20"},
      // replaced text takes the new-text format, the rest keeps its own
      {"f.setTextFormat(red); f.replaceText(1, 3, 'XY'); r = f.text + ',' + c(0) + ',' + c(1) + ',' + c(2) + "
       "',' + c(3);",
       "aXYdef,16711680,0,0,16711680"},
      {"f.setTextFormat(red); f.replaceText(6, 6, 'g'); f.replaceText(0, 2, ''); r = f.text + ',' + c(0) + "
       "',' + c(4);",
       "cdefg,16711680,0"},
      // replaceSel types at the caret of the focused field only
      {"f.replaceSel('x'); Selection.setFocus(f); f.setNewTextFormat(red); f.replaceSel('!'); "
       "r = f.text + ',' + c(5) + ',' + c(6);",
       "abcdef!,0,16711680"},
      // textColor colours all the text and what comes later
      {"f.setTextFormat(0, 1, red); f.textColor = 0xFF; f.text = 'z'; r = c(0) + ',' + f.textColor;",
       "255,255"},
  };
  for (const auto& [script, want] : cases) {
    auto p = run(script);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->variable("r"), want) << script;
  }
}

TEST(As2TextFormat, HtmlTextReflectsAndMakesRuns) {
  const std::pair<const char*, const char*> cases[] = {
      {"f.html = true; f.text = 'ab'; f.setTextFormat(1, 2, red); r = f.htmlText;",
       "<P ALIGN=\"LEFT\"><FONT FACE=\"_sans\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" "
       "KERNING=\"0\">a</FONT><FONT FACE=\"_sans\" SIZE=\"12\" COLOR=\"#FF0000\" LETTERSPACING=\"0\" "
       "KERNING=\"0\"><B>b</B></FONT></P>"},
      {"f.html = true; f.htmlText = \"<p align='right'>a<b>b</b><font color='#00FF00' size='20'>c</font>"
       "<a href='http://x/'>d</a>&lt;</p>\"; var c2 = f.getTextFormat(2); r = f.text + ',' + "
       "f.getTextFormat(0).bold + ',' + f.getTextFormat(1).bold + ',' + c2.color + ',' + c2.size + ',' + "
       "f.getTextFormat(3).url + ',' + f.getTextFormat().align + ',' + f.length;",
       "abcd<,false,true,65280,20,http://x/,right,5"},
      // two paragraphs, and margins written as TEXTFORMAT
      {"f.html = true; f.text = 'a' + String.fromCharCode(13) + 'b'; f.setTextFormat(0, 1, new "
       "TextFormat(null, null, null, null, null, "
       "null, null, null, null, 4)); r = f.htmlText;",
       "<TEXTFORMAT LEFTMARGIN=\"4\" RIGHTMARGIN=\"0\" INDENT=\"0\" LEADING=\"0\"><P ALIGN=\"LEFT\"><FONT "
       "FACE=\"_sans\" SIZE=\"12\" COLOR=\"#000000\" LETTERSPACING=\"0\" KERNING=\"0\">a</FONT></P>"
       "</TEXTFORMAT><P ALIGN=\"LEFT\"><FONT FACE=\"_sans\" SIZE=\"12\" COLOR=\"#000000\" "
       "LETTERSPACING=\"0\" KERNING=\"0\">b</FONT></P>"},
      // HTML read back is read in again the same
      {"f.html = true; f.setTextFormat(2, 4, red); var once = f.htmlText; f.htmlText = once; "
       "r = (f.htmlText == once) + ',' + c(3) + ',' + c(4);",
       "true,16711680,0"},
      // a field that is no HTML field takes the text of the tags
      {"f.htmlText = '<b>x</b>y'; r = f.text + ',' + f.getTextFormat(0).bold;", "xy,false"},
  };
  for (const auto& [script, want] : cases) {
    auto p = run(script);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->variable("r"), want) << script;
  }
}

// Fields the timeline placed take their definition's look when formatted, with what scripts
// set before; their HTML becomes runs.
TEST(As2TextFormat, PlacedFieldsTakeFormats) {
  const std::pair<const char*, const char*> cases[] = {
      {"p.setTextFormat(1, 2, big); r = p.getTextFormat(0).color + ',' + p.getTextFormat(0).size + ',' + "
       "p.getTextFormat(1).size + ',' + p.text;",
       "16711680,12,20,abc"},
      {"p.textColor = 0xFF; p.setTextFormat(0, 1, big); r = p.getTextFormat(2).color + ',' + p.textColor;",
       "255,255"},
      {"r = p.wordWrap + ',' + p.password; p.wordWrap = true; p.password = true; r = r + ',' + p.wordWrap + "
       "',' "
       "+ p.password + ',' + p.text;",
       "false,false,true,true,abc"},
      {"h.setTextFormat(0, 1, big); r = h.text + ',' + h.getTextFormat(0).size + ',' + "
       "h.getTextFormat(4).bold + "
       "',' + h.getTextFormat(2).bold;",
       "a & b,20,true,false"},
      // the bound variable still follows the field's plain text
      {"p.setTextFormat(red); p.replaceText(0, 1, 'z'); r = v + ',' + p.text;", "zbc,zbc"},
  };
  for (const auto& [script, want] : cases) {
    auto p = run(script);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->variable("r"), want) << script;
  }
}

// Typing into a formatted field: what is typed takes the new-text format, a backspace takes
// the last character with its run.
TEST(As2TextFormat, TypedTextTakesTheNewTextFormat) {
  auto p =
      run("r = ''; f.type = 'input'; f.text = 'ab'; f.setTextFormat(big); f.setNewTextFormat(red); "
          "Selection.setFocus(f);"
          "f.onChanged = function() { r = f.text + ',' + f.getTextFormat(1).size + ',' + c(1) + ',' + c(2) + "
          "',' + "
          "f.getTextFormat(2).size + ',' + f.getTextFormat(3).size; };");
  ASSERT_TRUE(p);
  p->typeText("xy");
  p->keyPress(8);
  EXPECT_EQ(p->variable("f.text"), "abx");
  EXPECT_EQ(p->variable("r"), "abx,20,0,16711680,12,null");
}
