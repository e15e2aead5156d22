// Fields bound to a variable: an HTML field's variable holds its HTML text and what is stored
// there is shown as htmlText shows it, as the ActionScript 2 language reference describes
// TextField.variable, html and htmlText; a plain field's variable holds its text as it is.
#include "fixture.h"
#include "swfgen/as2_mini.h"

using namespace rtest;

namespace {

// Placed fields "h" (HTML, bound to hv) and "p" (plain, bound to pv); the script runs in the
// first frame and `check` two frames later, its answer in r.
std::string after2Frames(const std::string& script, const std::string& check) {
  swfgen::Movie m(8);
  swfgen::EditText html;
  html.bounds = {0, 2000, 0, 400};
  html.html = true;
  html.readOnly = true;
  html.variable = "hv";
  html.text = "<p>a <b>b</b></p>";
  m.place(1, m.defineEditText(html), swfgen::at(movie::Matrix{}, "h"));
  swfgen::EditText plain;
  plain.bounds = {0, 2000, 0, 400};
  plain.variable = "pv";
  plain.text = "abc";
  m.place(2, m.defineEditText(plain), swfgen::at(movie::Matrix{1, 0, 0, 1, 0, 1000}, "p"));
  m.doAction(swfgen::as2mini::compile(script.c_str())).showFrame();
  m.showFrame();
  m.doAction(swfgen::as2mini::compile(("r = " + check + "; stop();").c_str())).showFrame();
  auto p = playerFor(m);
  if (!p) return "no movie";
  p->start();
  p->advance();
  p->advance();
  return p->variable("r");
}

}  // namespace

TEST(As2BoundHtml, VariableAndFieldAgreeAcrossFrames) {
  const struct {
    const char* script;
    const char* check;
    const char* want;
  } cases[] = {
      // the markup survives the frames, in the field and in its variable
      {"", "h.htmlText + '|' + hv + '|' + h.text", "<p>a <b>b</b></p>|<p>a <b>b</b></p>|a b"},
      // HTML stored in the variable is shown as HTML
      {"hv = '<b>x</b>';", "h.text + '|' + h.htmlText + '|' + h.getTextFormat(0).bold", "x|<b>x</b>|true"},
      // HTML stored in the field reaches the variable as HTML, not as its text
      {"h.htmlText = '<i>y</i>';", "hv + '|' + h.htmlText + '|' + h.getTextFormat(0).italic",
       "<i>y</i>|<i>y</i>|true"},
      {"h.text = 'a<b';", "hv + '|' + h.text", "a&lt;b|a<b"},
      // a formatted field keeps its formats while its variable stays as it was
      {"h.setTextFormat(0, 1, new TextFormat(null, 20));",
       "h.getTextFormat(0).size + '|' + h.getTextFormat(2).bold + '|' + h.text", "20|true|a b"},
      // a script-made HTML field: what the variable holds reads back as the field's htmlText
      {"_root.createTextField('f', 5, 0, 0, 100, 20); f.html = true; f.variable = 'fv'; fv = '<b>x</b>';",
       "f.text + '|' + f.getTextFormat(0).bold + '|' + (fv == f.htmlText)", "x|true|true"},
      // a placed plain field made an HTML field parses what its variable holds
      {"p.html = true; pv = '<u>z</u>';", "p.text + '|' + p.getTextFormat(0).underline", "z|true"},
      // a plain field shows markup as it stands, both ways
      {"pv = '<b>x</b>';", "p.text + '|' + pv", "<b>x</b>|<b>x</b>"},
      {"p.text = '<i>q</i>';", "p.text + '|' + pv", "<i>q</i>|<i>q</i>"},
  };
  for (const auto& c : cases) EXPECT_EQ(after2Frames(c.script, c.check), c.want) << c.script;
}

// Typing into a formatted HTML field hands the variable its HTML, so the frames that follow
// keep the formats (what is typed takes the new-text format).
TEST(As2BoundHtml, TypedTextKeepsTheFormats) {
  swfgen::Movie m(8);
  m.doAction(swfgen::as2mini::compile(
                 "_root.createTextField('f', 1, 0, 0, 100, 20); f.type = 'input'; f.html = true; "
                 "f.variable = 'fv'; f.htmlText = '<b>a</b>'; Selection.setFocus(f);"))
      .showFrame();
  m.showFrame();
  m.doAction(swfgen::as2mini::compile("r = f.text + '|' + f.getTextFormat(0).bold + '|' + "
                                      "f.getTextFormat(1).bold + '|' + (fv == f.htmlText); stop();"))
      .showFrame();
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  p->start();
  p->typeText("b");
  p->advance();
  p->advance();
  EXPECT_EQ(p->variable("r"), "ab|true|false|true");
}

// A field bound by script shows its variable in a movie that placed no field of its own.
TEST(As2BoundHtml, ScriptBoundFieldFollowsItsVariable) {
  swfgen::Movie m(8);
  m.doAction(swfgen::as2mini::compile(
                 "_root.createTextField('f', 1, 0, 0, 100, 20); f.variable = 'u'; u = 'Colin';"))
      .showFrame();
  m.showFrame();
  m.doAction(swfgen::as2mini::compile("r = f.text; stop();")).showFrame();
  auto p = playerFor(m);
  ASSERT_TRUE(p);
  p->start();
  p->advance();
  p->advance();
  EXPECT_EQ(p->variable("r"), "Colin");
}
