/*
 * Checks what a user or a screen reader gets from the controls: font size and family, whether
 * Cyrillic captions fit their designed widths, how static text sizes itself, and the accessible
 * names, values and states. Widths are measured with the fonts and style metrics in use at run
 * time, so the results depend on the fonts installed where the tests run.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

TEST(Fonts, DesignedFamiliesMapToInstalledSansAtElevenPixels) {
  for (const char* family : {"MS Sans Serif", "Tahoma"}) {
    const QFont f = DesignFont(family, 8);
    EXPECT_EQ(f.pixelSize(), 11) << family;
    const QString real = QFontInfo(f).family();
    EXPECT_TRUE(real == "Liberation Sans" || real == "DejaVu Sans") << real.toStdString();
  }
  // At 96 dots per inch 8 points are 8 * 96 / 72 = 10.67 pixels, rounded to 11, and 10 points are
  // 13.33, rounded to 13.
  EXPECT_EQ(PointsToPixels(8), 11);
  EXPECT_EQ(PointsToPixels(10), 13);
}

TEST(Fonts, CyrillicCaptionsFitTheirDesignedPlaces) {
  // The widest designed captions, each in a control of its designed width.
  TForm form;
  auto* genie = new TCheckBox(&form, "CheckBox2");
  genie->SetCaption("Включить экспериментальную функцию \"Play Genie\".");
  auto* step = new TButton(&form, "Button2");
  step->SetCaption("Кадр вперёд");
  auto* medium = new TRadioButton(&form, "RadioButton2");
  medium->SetCaption("Среднее");
  auto* testers = new TStaticText(&form, "StaticText3");
  testers->SetFontBold(true);
  testers->SetCaption("Бета - тестеры:");
  auto* pct = new TLabel(&form, "Label1");
  pct->SetFontBold(true);
  pct->SetCaption("100%");
  // Room for text: a check box or radio button loses its box and the gap to the text.
  const QStyle* st = genie->style();
  const int box =
      st->pixelMetric(QStyle::PM_IndicatorWidth) + st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
  const int dot = st->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                  st->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
  // Measures with the widget's own font, so a control's size and weight count.
  auto advance = [](QWidget* w, const QString& t) { return QFontMetrics(w->font()).horizontalAdvance(t); };
  EXPECT_LE(box + advance(genie, genie->text()), 289);
  EXPECT_LE(dot + advance(medium, medium->text()), 65);
  // The 8 pixels leave room for the button's borders.
  EXPECT_LE(advance(step, step->text()) + 8, 113);
  // These two size themselves to their bold text, so their own width is compared with the designed
  // one.
  EXPECT_LE(testers->width(), 97);
  EXPECT_LE(pct->width(), 31);
  EXPECT_EQ(testers->height(), 17);
  EXPECT_EQ(pct->height(), 13);
}

TEST(StaticText, AutoSizeFollowsTheTextAndFixedSizeWraps) {
  TForm form;
  auto* cur = new TStaticText(&form, "lblCur");
  cur->SetLeft(8);
  cur->SetTop(80);
  cur->SetFontBold(true);
  cur->SetCaption("1 / 250");
  const int narrow = cur->Width();
  cur->SetCaption("1250 / 12500");
  EXPECT_GT(cur->Width(), narrow);
  EXPECT_EQ(cur->Width(), QFontMetrics(cur->font()).horizontalAdvance(QString("1250 / 12500")));
  EXPECT_EQ(cur->Left(), 8);

  auto* text = new TStaticText(&form, "StaticText1");
  // Switched off before the bounds and caption are set, since automatic sizing would replace the
  // designed size. The run of 400 letters has no place to break and can't fit in 385 pixels, yet
  // the geometry must hold.
  text->SetAutoSize(false);
  text->SetBounds(8, 104, 385, 57);
  text->SetCaption(std::string(400, 'x') + " word");
  EXPECT_EQ(text->geometry(), QRect(8, 104, 385, 57));
  EXPECT_TRUE(text->wordWrap());
}

TEST(Accessibility, NamesAreCaptionsOrDesignerNamesAndValuesAreExposed) {
  TForm form;
  form.SetCaption("Vellory's Flash Player");
  auto* trk = new TTrackBar(&form, "trk");
  auto* cb = new TCheckBox(&form, "CheckBox1");
  cb->SetCaption("Выкл");
  auto* lbl = new TStaticText(&form, "lblCur");
  form.Show();
  EXPECT_EQ(form.accessibleName(), "Vellory's Flash Player");
  EXPECT_EQ(trk->accessibleName(), "trk");
  EXPECT_EQ(cb->accessibleName(), QString::fromUtf8("Выкл"));
  EXPECT_EQ(lbl->accessibleName(), "lblCur");
  // Until now the label had no caption and went by its designer name; a caption takes over as soon
  // as it is set.
  lbl->SetCaption("3 / 10");
  EXPECT_EQ(lbl->accessibleName(), "3 / 10");

  trk->SetPosition(4);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(trk);
  ASSERT_NE(a, nullptr);
  // ASSERT rather than EXPECT, because the next line uses the pointer.
  ASSERT_NE(a->valueInterface(), nullptr);
  EXPECT_EQ(a->valueInterface()->currentValue().toInt(), 4);
  cb->SetChecked(true);
  QAccessibleInterface* c = QAccessible::queryAccessibleInterface(cb);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->state().checked);
}
