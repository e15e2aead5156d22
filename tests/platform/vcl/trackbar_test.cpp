#include <gtest/gtest.h>

#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

struct Fixture {
  TForm form;
  TTrackBar* trk = new TTrackBar(&form, "trk");
  std::vector<int> changes;  // the position seen by each OnChange
  Fixture() {
    trk->SetBounds(0, 40, 409, 33);
    trk->OnChange = [this](TObject* s) {
      EXPECT_EQ(s, trk);
      changes.push_back(trk->Position());
    };
  }
};

}  // namespace

TEST(TrackBar, RangeAndPositionRulesFromCode) {
  struct Case {
    const char* what;
    std::function<void(TTrackBar*)> setup;  // from the default 0..10 at 0
    std::function<void(TTrackBar*)> act;
    int min, max, pos;
    std::vector<int> changes;
  };
  const std::vector<Case> cases = {
      {"defaults", {}, [](TTrackBar*) {}, 0, 10, 0, {}},
      {"position inside", {}, [](TTrackBar* t) { t->SetPosition(7); }, 0, 10, 7, {7}},
      {"same position again",
       [](TTrackBar* t) { t->SetPosition(7); },
       [](TTrackBar* t) { t->SetPosition(7); },
       0,
       10,
       7,
       {}},
      {"position above max clamps", {}, [](TTrackBar* t) { t->SetPosition(99); }, 0, 10, 10, {10}},
      {"position below min clamps", {}, [](TTrackBar* t) { t->SetPosition(-5); }, 0, 10, 0, {}},
      {"max below min ignored", {}, [](TTrackBar* t) { t->SetMax(-1); }, 0, 10, 0, {}},
      {"min above max ignored", {}, [](TTrackBar* t) { t->SetMin(11); }, 0, 10, 0, {}},
      {"max shrinks under position",
       [](TTrackBar* t) { t->SetPosition(8); },
       [](TTrackBar* t) { t->SetMax(5); },
       0,
       5,
       5,
       {5}},
      {"max grows, position kept",
       [](TTrackBar* t) { t->SetPosition(8); },
       [](TTrackBar* t) { t->SetMax(250); },
       0,
       250,
       8,
       {}},
      {"min rises over position",
       [](TTrackBar* t) { t->SetPosition(3); },
       [](TTrackBar* t) { t->SetMin(6); },
       6,
       10,
       6,
       {6}},
      {"empty range max = min",
       [](TTrackBar* t) { t->SetPosition(4); },
       [](TTrackBar* t) { t->SetMax(0); },
       0,
       0,
       0,
       {0}},
      {"movie sizing 9 frames",
       {},
       [](TTrackBar* t) {
         t->SetMax(9);
         t->SetMin(0);
         t->SetFrequency(9 / 10);
       },
       0,
       9,
       0,
       {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.setup) c.setup(f.trk);
    f.changes.clear();
    c.act(f.trk);
    EXPECT_EQ(f.trk->Min(), c.min) << c.what;
    EXPECT_EQ(f.trk->Max(), c.max) << c.what;
    EXPECT_EQ(f.trk->Position(), c.pos) << c.what;
    EXPECT_EQ(f.trk->value(), c.pos) << c.what << " (the widget shows the stored position)";
    EXPECT_EQ(f.changes, c.changes) << c.what;
  }
}

TEST(TrackBar, ChangeHandlerErrorFromCodeReachesTheCaller) {
  Fixture f;
  f.trk->OnChange = [](TObject*) { throw Exception("seek failed"); };
  EXPECT_THROW(f.trk->SetPosition(3), Exception);
  EXPECT_EQ(f.trk->Position(), 3);
}

TEST(TrackBar, EveryUserScrollNotifiesChangedOrNot) {
  Fixture f;
  f.form.Show();
  f.trk->setFocus();
  // A key step and its release are two notifications, as on the platform.
  QTest::keyClick(f.trk, Qt::Key_Right);
  EXPECT_EQ(f.changes, (std::vector<int>{1, 1}));
  f.changes.clear();
  QTest::keyClick(f.trk, Qt::Key_End);
  QTest::keyClick(f.trk, Qt::Key_End);  // already at the end: notified all the same
  EXPECT_EQ(f.changes, (std::vector<int>{10, 10, 10, 10}));
  f.changes.clear();
  QTest::keyClick(f.trk, Qt::Key_PageDown);  // towards the minimum by a page (2)
  ASSERT_FALSE(f.changes.empty());
  EXPECT_EQ(f.trk->Position(), f.trk->value());
}

TEST(TrackBar, HandlerMovingThePositionWinsOverTheScroll) {
  Fixture f;
  f.form.Show();
  f.trk->setFocus();
  f.trk->OnChange = [&](TObject*) {
    if (f.trk->Position() == 1) f.trk->SetPosition(6);
  };
  QTest::keyPress(f.trk, Qt::Key_Right);
  EXPECT_EQ(f.trk->Position(), 6);
  EXPECT_EQ(f.trk->value(), 6);
}
