#include <gtest/gtest.h>

#include <QStyleOptionSlider>
#include <QTest>
#include <vector>

#include "components/gl_static_text.h"
#include "components/slider.h"
#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

int HandleCentreY(TSlider_* s) {
  QStyleOptionSlider opt;
  opt.initFrom(s);
  opt.orientation = s->orientation();
  opt.minimum = s->minimum();
  opt.maximum = s->maximum();
  opt.sliderPosition = s->sliderPosition();
  opt.sliderValue = s->value();
  opt.upsideDown = s->invertedAppearance() != (s->orientation() == Qt::Vertical);
  opt.rect = s->rect();
  return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s).center().y();
}

}  // namespace

TEST(Slider, ValueZeroIsTheTopEnd) {
  TForm form;
  auto* vol = new TSlider_(&form, "vol");
  vol->SetBounds(8, 16, 42, 89);
  form.Show();
  EXPECT_EQ(vol->orientation(), Qt::Vertical);
  EXPECT_EQ(vol->Min(), 0);
  EXPECT_EQ(vol->Max(), 65535);
  vol->SetValue(0);
  const int top = HandleCentreY(vol);
  vol->SetValue(65535);
  const int bottom = HandleCentreY(vol);
  EXPECT_LT(top, vol->height() / 2);
  EXPECT_GT(bottom, vol->height() / 2);
  // The Up key moves the thumb up, towards Value 0.
  vol->setFocus();
  QTest::keyClick(vol, Qt::Key_Up);
  EXPECT_LT(vol->Value(), 65535);
}

TEST(Slider, ChangeEventFromCodeOnlyOnARealChangeAndOnUserMoves) {
  TForm form;
  auto* vol = new TSlider_(&form, "vol");
  vol->SetBounds(8, 16, 42, 89);
  std::vector<int> seen;
  vol->OnChange = [&](TObject* s) {
    EXPECT_EQ(s, vol);
    seen.push_back(vol->Value());
  };
  vol->SetValue(65535 - 40000);
  vol->SetValue(65535 - 40000);
  vol->SetValue(70000);  // clamped
  form.Show();
  vol->setFocus();
  QTest::keyClick(vol, Qt::Key_Home);  // to Value 0 (the top)
  EXPECT_EQ(seen, (std::vector<int>{25535, 65535, 0}));
  vol->OnChange = [](TObject*) { throw Exception("mixer"); };
  EXPECT_THROW(vol->SetValue(5), Exception);
}

TEST(LinkText, BoldUnderlinedBlueRedWhileHoveredNoFocusClick) {
  TForm form;
  auto* link = new TglStaticText(&form, "glStaticText2");
  link->SetLeft(8);
  link->SetTop(280);
  link->SetCaption("support@vellory.example");
  int clicks = 0;
  link->OnClick = [&](TObject*) { ++clicks; };
  form.Show();
  EXPECT_TRUE(link->font().bold());
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_GT(link->width(), 0);
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(link, &enter);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::red));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(link, &leave);
  EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(Qt::blue));
  QTest::mouseClick(link, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(link->accessibleName().toStdString(), "support@vellory.example");
}
