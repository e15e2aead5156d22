// The ActionScript 2 Stage and the player's stage view: scaleMode and align as the language
// reference names them, Stage.width and height, and onResize as the view changes size.
#include "fixture.h"
#include "swfgen/script.h"

using namespace rtest;

namespace {

struct Case {
  const char* script;                      // runs in the first frame
  std::vector<std::pair<int, int>> views;  // view sizes the control tells, in turn
  const char* want;                        // r afterwards
};

std::string run(const Case& c, movie::StageView* view = nullptr) {
  swfgen::Movie m(8);  // 550 x 400 px
  m.doAction(
       swfgen::compileScript(std::string("r = ''; var l = {onResize: function() { r += Stage.width + 'x' + "
                                         "Stage.height + ';'; }}; Stage.addListener(l);") +
                             c.script))
      .showFrame();
  auto p = playerFor(m);
  if (!p) return "<no movie>";
  p->start();
  for (auto [w, h] : c.views) p->setViewSize(w, h);
  if (view) *view = p->stageView();
  return p->variable("r");
}

}  // namespace

TEST(As2Stage, SizeAndResizeFollowTheViewUnderNoScaleOnly) {
  const Case cases[] = {
      // showAll (the default) and the other scaled modes: the movie's size, no onResize.
      {"", {{800, 600}}, ""},
      {"Stage.scaleMode = 'exactFit';", {{800, 600}, {300, 200}}, ""},
      {"Stage.scaleMode = 'noBorder'; r += Stage.width;", {{800, 600}}, "550"},
      // noScale: the view's size; told once per change of size.
      {"Stage.scaleMode = 'noScale';", {{800, 600}, {800, 600}, {801, 600}}, "800x600;801x600;"},
      {"Stage.scaleMode = 'noScale';", {{550, 400}}, ""},
      {"Stage.scaleMode = 'noScale'; Stage.removeListener(l);", {{800, 600}}, ""},
      // Until the control tells a size, the view is the movie's own.
      {"Stage.scaleMode = 'noScale'; r += Stage.width + ',' + Stage.height;", {}, "550,400"},
      // Width and height are read-only; a clip may listen as well.
      {"Stage.scaleMode = 'noScale'; Stage.width = 5; delete Stage.width; Stage.removeListener(l); "
       "Stage.addListener(_root); _root.onResize = function() { r += Stage.width; };",
       {{640, 480}},
       "640"},
      // Back to a scaled mode: the movie's size again and no more onResize.
      {"Stage.scaleMode = 'noScale'; l.onResize = function() { r += Stage.width + ';'; Stage.scaleMode = "
       "'showAll'; r += Stage.width + ';'; };",
       {{700, 500}, {600, 500}},
       "700;550;"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c), c.want) << c.script;
}

TEST(As2Stage, ScaleModeAndAlignReadBackAsTheReferenceNamesThem) {
  using movie::ScaleMode;
  using movie::StageView;
  const struct {
    const char* script;
    const char* want;
    StageView view;  // what the player then shows
  } cases[] = {
      {"", "showAll,", {}},
      {"Stage.scaleMode = 'noScale';", "noScale,", {ScaleMode::NoScale, 0}},
      {"Stage.scaleMode = 'EXACTFIT';", "exactFit,", {ScaleMode::ExactFit, 0}},
      {"Stage.scaleMode = 'noBorder'; Stage.scaleMode = 'stretch';", "showAll,", {}},
      {"Stage.align = 'TL';", "showAll,TL", {ScaleMode::ShowAll, StageView::kTop | StageView::kLeft}},
      {"Stage.align = 'rb';", "showAll,BR", {ScaleMode::ShowAll, StageView::kBottom | StageView::kRight}},
      {"Stage.align = 'xxLyy';", "showAll,L", {ScaleMode::ShowAll, StageView::kLeft}},
      {"Stage.align = 'TL'; Stage.align = '';", "showAll,", {}},
      {"Stage.align = 'B'; Stage.align = 'x';", "showAll,", {}},
  };
  for (const auto& c : cases) {
    movie::StageView view;
    EXPECT_EQ(
        run({(std::string(c.script) + "r += Stage.scaleMode + ',' + Stage.align;").c_str(), {}, ""}, &view),
        c.want)
        << c.script;
    EXPECT_EQ(view, c.view) << c.script;
  }
}
