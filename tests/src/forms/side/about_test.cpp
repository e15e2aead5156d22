// The About window: its two links and how it is shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QTest>

#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "side_env.h"
#include "vcl/application.h"
#include "win/shell.h"

using ::testing::ElementsAre;

namespace {

struct Launch {
  std::string program;
  std::vector<std::string> arguments;
};

class About : public ::testing::Test {
 protected:
  void SetUp() override {
    side_test::ResetWindows();
    // The recorder stands in for the system's launcher: it starts nothing, keeps each request in
    // call order and returns true to report success. Opening the window through N7Click exercises
    // the same handler as the menu command.
    win::SetShellLauncherForTesting([this](const std::string& p, const std::vector<std::string>& a) {
      launches.push_back({p, a});
      return true;
    });
    frmMain->N7Click(frmMain);
    vcl::Application->ProcessMessages();
  }
  // The installed launcher captures `this`, so it has to be replaced before the fixture is
  // destroyed.
  void TearDown() override { win::SetShellLauncherForTesting({}); }

  std::vector<Launch> launches;
};

TEST_F(About, TheLinksShowTheConfiguredAddressesAndOpenExactlyThem) {
  EXPECT_EQ(frmAbout->glStaticText1->Caption(), VFP_WEBSITE_URL);
  EXPECT_EQ(frmAbout->glStaticText2->Caption(), VFP_CONTACT_EMAIL);

  QTest::mouseClick(frmAbout->glStaticText1, Qt::LeftButton);
  QTest::mouseClick(frmAbout->glStaticText2, Qt::LeftButton);
  vcl::Application->ProcessMessages();

  // The target is one argument of its own, whatever it contains.
  ASSERT_EQ(launches.size(), 2u);
  // Only the last argument is compared, since the program and any options before it may differ
  // between systems.
  EXPECT_EQ(launches[0].arguments.back(), frmAbout->glStaticText1->Caption());
  EXPECT_EQ(launches[1].arguments.back(), "mailto:" + frmAbout->glStaticText2->Caption());
  for (const Launch& l : launches) {
    // A count of 1 means the target was not passed a second time among the options.
    EXPECT_EQ(std::count(l.arguments.begin(), l.arguments.end(), l.arguments.back()), 1);
  }
  EXPECT_TRUE(frmAbout->Visible()) << "a link leaves the window open";
}

TEST_F(About, ALinkIsRedWhileTheMouseIsOverItAndBlueOtherwise) {
  for (TglStaticText* link : {frmAbout->glStaticText1, frmAbout->glStaticText2}) {
    SCOPED_TRACE(link->Name());
    EXPECT_EQ(link->TextColor(), QColor(Qt::blue));
    EXPECT_TRUE(link->font().bold());
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(link->focusPolicy(), Qt::NoFocus);

    // Enter and leave are sent straight to the label, so the colours do not depend on where the
    // real pointer is.
    const QPointF inside(2, 2);
    QEnterEvent enter(inside, link->mapToGlobal(inside), link->mapToGlobal(inside));
    QApplication::sendEvent(link, &enter);
    EXPECT_EQ(link->TextColor(), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    EXPECT_EQ(link->TextColor(), QColor(Qt::blue));
  }
}

TEST_F(About, ASecondAboutCommandRaisesTheSameWindow) {
  TfrmAbout* shown = frmAbout;
  const QRect place = frmAbout->geometry();
  // The main window is activated first, so that the second command has to bring About back to the
  // front.
  frmMain->Show();
  frmMain->activateWindow();
  vcl::Application->ProcessMessages();

  frmMain->N7Click(frmMain);
  vcl::Application->ProcessMessages();
  EXPECT_EQ(frmAbout, shown);
  EXPECT_TRUE(frmAbout->Visible());
  EXPECT_EQ(frmAbout->geometry(), place);
  EXPECT_EQ(QApplication::activeWindow(), frmAbout);
  // Comparing the pointer alone would miss an extra window, so visible top-level widgets of the
  // About type are counted too.
  int visibleAbouts = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && qobject_cast<TfrmAbout*>(w)) ++visibleAbouts;
  }
  EXPECT_EQ(visibleAbouts, 1);
  // The forms outlive the test and ResetWindows does not hide the main one, so it is hidden here.
  frmMain->Hide();
}

}  // namespace
