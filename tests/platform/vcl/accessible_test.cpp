// What a screen reader is told about the controls: their roles, names and states.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

QAccessibleInterface* A(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

}  // namespace

TEST(Accessible, RadioButtonsAreOneGroupOfRadioButtons) {
    TForm form;
    auto* group = new TGroupBox(&form, "glGroupBox2");
    group->SetBounds(0, 0, 273, 65);
    TRadioButton* r[3] = {new TRadioButton(group, "RadioButton1"), new TRadioButton(group, "RadioButton2"),
                          new TRadioButton(group, "RadioButton3")};
    const char* captions[] = {"Низкое", "Среднее", "Высокое"};
    int clicks = 0;
    for (int i = 0; i < 3; ++i) {
        r[i]->SetBounds(8 + 96 * i, 32, 65, 17);
        r[i]->SetCaption(captions[i]);
        r[i]->OnClick = [&clicks](TObject*) { ++clicks; };
    }
    form.Show();
    auto checked = [&] {
        std::vector<bool> out;
        for (TRadioButton* b : r) out.push_back(A(b)->state().checked);
        return out;
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(A(r[i]), nullptr);
        EXPECT_EQ(A(r[i])->role(), QAccessible::RadioButton) << captions[i];
        EXPECT_TRUE(A(r[i])->state().checkable);
        EXPECT_EQ(A(r[i])->text(QAccessible::Name).toStdString(), captions[i]);
    }
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
    r[1]->SetChecked(true);
    EXPECT_EQ(checked(), (std::vector<bool>{false, true, false}));
    QTest::mouseClick(r[2], Qt::LeftButton, {}, QPoint(6, r[2]->height() / 2));
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, true}));
    r[2]->SetChecked(false);  // code may still leave none checked
    EXPECT_EQ(checked(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(clicks, 2);
}

TEST(Accessible, ToolBarSeparatorsAreSeparatorsWithoutANameInAToolBarOfAWindow) {
    TForm form;
    auto* bar = new TToolBar(&form, "ToolBar1");
    bar->SetBounds(0, 0, 409, 40);
    bar->SetShowCaptions(true);
    auto* play = new TToolButton(bar, "ToolButton2");
    play->SetCaption("Играть");
    auto* sep = new TToolButton(bar, "ToolButton6");
    ASSERT_NE(A(sep), nullptr);  // asked once before it becomes a separator
    sep->SetStyle(tbsSeparator);
    sep->SetBounds(65, 2, 8, 36);
    form.Show();
    EXPECT_EQ(A(&form)->role(), QAccessible::Window);
    EXPECT_EQ(A(bar)->role(), QAccessible::ToolBar);
    EXPECT_EQ(A(play)->role(), QAccessible::Button);
    EXPECT_EQ(A(play)->text(QAccessible::Name).toStdString(), "Играть");
    ASSERT_NE(A(sep), nullptr);
    EXPECT_EQ(A(sep)->role(), QAccessible::Separator);
    EXPECT_TRUE(A(sep)->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(A(sep)->state().focusable);
    EXPECT_EQ(A(sep)->actionInterface(), nullptr) << "nothing to press";
    sep->SetStyle(tbsButton);
    EXPECT_EQ(A(sep)->role(), QAccessible::Button);
}
