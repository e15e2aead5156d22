// A small movie that holds one of nearly every structure the writer knows: shapes 3 and 4 with
// gradients and new styles, a sprite, a button, a font, texts, a sound, a bitmap, a scene, place
// variants and an action list with a pool, branches and a function.
#include "swfgen/movie.h"

namespace swfgen {

// Each define call returns the id that later calls need, so the order matters: the shape comes
// before the sprite and button that use it, and the font before both texts.
Movie kitchenSinkMovie() {
  Movie m(8, 200, 150, 12, movie::Rgba{250, 240, 230, 255});
  Shape s;
  const int f = s.solidFill({200, 30, 30, 255});
  const int g = s.radialGradient(translate(0, 0), {{0, {255, 255, 255, 255}}, {255, {0, 0, 0, 255}}});
  const int l = s.lineStyle(40, {0, 0, 0, 255});
  s.rectangle(0, 0, 400, 300, f, l);
  s.newStyles();
  s.circle(200, 150, 100, s.solidFill({0, 0, 200, 128}));
  s.circle(0, 0, 60, g);
  const auto shape = m.defineShape(s, 3);
  const auto shape4 = m.defineShape(s, 4);
  Sprite clip;
  clip.place(1, shape).frameLabel("a").showFrame();
  clip.move(1, at(transform(1, 2, 1.5, 0.5, 30)).withCxform(tint(0.5, 1, 1, 0.8, 10))).showFrame();
  const auto sprite = m.defineSprite(clip);
  Button b;
  b.records.push_back(ButtonRecord::of(ButtonRecord::Up | ButtonRecord::Hit, shape));
  b.actions.push_back({ButtonCondAction::OverDownToOverUp, Actions().play()});
  const auto button = m.defineButton2(b);
  Font font;
  Glyph glyph;
  glyph.code = 'A';
  // A triangle standing on the baseline; its tip is at -1000 because y grows downwards in SWF.
  glyph.outline.polygon({{0, 0}, {500, -1000}, {1000, 0}}, 1);
  glyph.advance = 1024;
  font.glyphs.push_back(glyph);
  const auto fontId = m.defineFont(font);
  Text text;
  text.bounds = {0, 2000, -400, 100};
  text.records.push_back({fontId, 240, movie::Rgba{0, 0, 0, 255}, 0, 0, {{0, 300}}});
  const auto textId = m.defineText(text);
  EditText edit;
  edit.bounds = {0, 2000, 0, 400};
  edit.variable = "name";
  edit.text = "hi";
  edit.fontId = fontId;
  const auto editId = m.defineEditText(edit);
  Sound snd;
  // Eight bytes for four samples make two bytes per sample, holding 0, 1, 2 and 3 with the low
  // byte first.
  snd.sampleCount = 4;
  snd.data = {0, 0, 1, 0, 2, 0, 3, 0};
  const auto soundId = m.defineSound(snd);
  // No place call uses this id, and the cast to void below keeps the compiler from warning about
  // that.
  const auto bitmap =
      m.defineBitmap(2, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}});
  (void)bitmap;
  MorphShape morph;
  morph.fills.push_back({FillStyle{}, FillStyle{}});
  morph.fills[0].first.color = {255, 0, 0, 255};
  morph.fills[0].second.color = {0, 0, 255, 128};
  morph.lines.push_back({LineStyle{}, LineStyle{}});
  // Both outlines are rectangles, so they have equally many edges for the morph to pair up.
  morph.start.rectangle(0, 0, 200, 200, 1, 1);
  morph.end.rectangle(100, 50, 400, 100, 1, 1);
  const auto morphId = m.defineMorphShape(morph);
  m.scene("S");
  m.place(1, sprite, at(translate(10, 10), "clip").withClipAction(0x2, Actions().nextFrame()));
  m.place(2, button, at(translate(50, 50)));
  m.place(3, textId);
  // On depth 4 this clips only depth 5, which stays empty, so the shape on depth 6 is not clipped.
  m.place(4, editId, Place().withClipDepth(5));
  m.place(6, shape4, Place().withBlendMode(3).withCacheAsBitmap());
  // About halfway through the morph, as the ratio runs from 0 to 65535.
  m.place(7, morphId, Place().withRatio(32768));
  m.startSound(soundId);
  Actions fn;
  fn.push("a").getVariable().push(1).add2().returnValue();
  // Pool entry 0 is x, so x becomes 1.5. As 1.5 is less than 10, the branch to done is taken at
  // once and the jump to top is not. The call pushes the argument 2, the count 1 and the name f;
  // the function returns 2 + 1 = 3, which pop drops.
  m.doAction(Actions()
                 .constantPool({"x", "y"})
                 .push({Constant{0}, 1.5})
                 .setVariable()
                 .label("top")
                 .push("x")
                 .getVariable()
                 .push(10)
                 .less2()
                 .ifTrue("done")
                 .jump("top")
                 .label("done")
                 .defineFunction("f", {"a"}, fn)
                 .push(2)
                 .push(1)
                 .push("f")
                 .callFunction()
                 .pop()
                 .gotoLabel("a")
                 .setTarget("clip")
                 .stop()
                 .setTarget(""));
  m.showFrame();
  m.remove(3).frameLabel("second").showFrame();
  return m;
}

}  // namespace swfgen
