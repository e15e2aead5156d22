/*
 * Checks forms and the application object that creates, runs and destroys them: placement, frame
 * sizes, focus, resizing, alignment, closing and which window ends up in front. Tests of event
 * order use forms that write into one shared log, which is compared with the full expected
 * sequence. Forms made with CreateForm belong to the application and go away in DestroyForms or by
 * the end of Run, while forms declared as locals end with their test. Window activation settles
 * only while events are processed, hence the short waits.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <string>
#include <vector>

#include "test_app.h"
#include "vcl/vcl.h"

using namespace vcl;

namespace {

// One log for all the forms, so that the order of events between different forms can be compared.
// It lasts for the whole process, and the fixture empties it before each test.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// A form that writes every event it gets into Log(), tagged with its name.
class TLogForm : public TForm {
 public:
  explicit TLogForm(QWidget* parent = nullptr) : TForm(parent) {
    // The counter runs on across tests, so a form's number depends on which tests ran before.
    // Expected lists are therefore built from Name() and not from fixed names.
    static int n = 0;
    SetName("form" + std::to_string(++n));
    OnCreate = [this](TObject* s) { Note("create", s); };
    OnShow = [this](TObject* s) { Note("show", s); };
    // The answer is left untouched here and in OnClose, so logging doesn't alter how the form
    // closes.
    OnCloseQuery = [this](TObject* s, bool&) { Note("closequery", s); };
    OnClose = [this](TObject* s, TCloseAction&) { Note("close", s); };
    OnDestroy = [this](TObject* s) {
      // Visibility is read inside the handler, which shows whether the form was hidden before or
      // after it ran.
      Note(std::string("destroy") + (isVisible() ? "(visible)" : "(hidden)"), s);
    };
  }
  void Note(const std::string& what, TObject* sender) {
    // A wrong sender only adds a mark to the entry, which is enough to make any comparison with an
    // expected list fail.
    Log().push_back(Name() + ":" + what + (sender == this ? "" : "(wrong sender)"));
  }
};

struct FormsFixture : ::testing::Test {
  void SetUp() override {
    // Forms go first and the log is cleared second: destroying a leftover logging form writes a
    // destroy entry that would otherwise land in the next test's log.
    Application->DestroyForms();
    Log().clear();
  }
  void TearDown() override { Application->DestroyForms(); }
};

// The whole screen, including any room taken by panels, since centring is measured against that.
QRect ScreenRect() { return QGuiApplication::primaryScreen()->geometry(); }

}  // namespace

TEST_F(FormsFixture, ScreenCentredFirstShowNeverAboveOrLeftOfTheOrigin) {
  const QRect s = ScreenRect();
  struct Case {
    int width, height;
  };
  // The second form is larger than the screen by 300 and 200, so plain centring would give -150
  // and -100; both are held at 0.
  const Case cases[] = {{500, 400}, {s.width() + 300, s.height() + 200}};
  for (const auto& c : cases) {
    TForm f;
    f.SetBounds(229, 183, c.width, c.height);
    f.SetPosition(poScreenCenter);
    f.Show();
    EXPECT_EQ(f.Left(), std::max(0, (s.width() - c.width) / 2)) << c.width;
    EXPECT_EQ(f.Top(), std::max(0, (s.height() - c.height) / 2)) << c.height;
    // A later showing leaves the window where it is.
    f.Hide();
    f.SetLeft(5);
    f.Show();
    EXPECT_EQ(f.Left(), 5);
  }
  // Without poScreenCenter the first showing keeps the designed place.
  TForm designed;
  designed.SetBounds(199, 105, 505, 175);
  designed.Show();
  EXPECT_EQ(designed.Left(), 199);
  EXPECT_EQ(designed.Top(), 105);
}

TEST_F(FormsFixture, OuterSizeAndClientSizeDifferByTheFrameAndMenu) {
  TForm f;
  f.SetBounds(0, 0, 500, 400);
  // The frame takes 500 - 492 = 8 across and 400 - 373 = 27 down. With a menu the height differs
  // by 175 - 129 = 46, which is 19 more for the menu bar.
  EXPECT_EQ(f.ClientWidth(), 492);
  EXPECT_EQ(f.ClientHeight(), 373);
  TForm withMenu;
  new TMainMenu(&withMenu, "MainMenu1");
  withMenu.SetClientSize(497, 129);
  EXPECT_EQ(withMenu.Width(), 505);
  EXPECT_EQ(withMenu.Height(), 175);
}

TEST_F(FormsFixture, SetFocusRaisesForHiddenOrDisabledWindows) {
  TForm f;
  try {
    f.SetFocus();
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Cannot focus a disabled or invisible window");
  }
  f.Show();
  f.SetEnabled(false);
  EXPECT_THROW(f.SetFocus(), EInvalidOperation);
  f.SetEnabled(true);
  EXPECT_NO_THROW(f.SetFocus());
  EXPECT_NO_THROW(f.SetFocus());  // already active: nothing
}

TEST_F(FormsFixture, AutoSizeFitsTheClientAreaToVisibleControls) {
  TForm f;
  auto* a = new TButton(&f, "a");
  a->SetBounds(0, 0, 409, 40);
  auto* b = new TButton(&f, "b");
  b->SetBounds(416, 0, 81, 129);
  auto* c = new TButton(&f, "c");
  c->SetBounds(3, 112, 406, 169);
  f.SetAutoSize(true);
  // The right edge comes from b, 416 + 81 = 497, and the bottom from c, 112 + 169 = 281. With c
  // hidden, b's 129 is the lowest edge; with c back at height 16 its bottom is 128, still above
  // 129.
  EXPECT_EQ(f.ClientWidth(), 497);
  EXPECT_EQ(f.ClientHeight(), 281);
  c->SetVisible(false);
  EXPECT_EQ(f.ClientHeight(), 129);
  c->SetVisible(true);
  c->SetHeight(16);
  EXPECT_EQ(f.ClientHeight(), 129);
}

TEST_F(FormsFixture, ResizeEventOnlyWhenTheSizeChanges) {
  TForm f;
  int resizes = 0;
  f.OnResize = [&](TObject*) { ++resizes; };
  f.SetBounds(10, 10, 300, 200);
  f.Show();
  QApplication::processEvents();
  // How many resize events the first showing brings is left open; only the difference from this
  // count matters.
  const int afterShow = resizes;
  f.SetLeft(50);
  f.SetTop(60);
  QApplication::processEvents();
  EXPECT_EQ(resizes, afterShow);
  f.SetWidth(350);
  QApplication::processEvents();
  EXPECT_EQ(resizes, afterShow + 1);
}

TEST_F(FormsFixture, CreateFormOrderMainFormAndReverseDestruction) {
  TLogForm* first = nullptr;
  TLogForm* second = nullptr;
  TLogForm* third = nullptr;
  Application->CreateForm(first);
  Application->CreateForm(second);
  Application->CreateForm(third);
  EXPECT_EQ(Application->MainForm(), first);
  EXPECT_FALSE(first->Visible());
  second->Show();
  first->Show();
  // Copied now because the forms no longer exist when the expected list is built.
  const std::string n1 = first->Name(), n2 = second->Name(), n3 = third->Name();
  Log().clear();
  Application->DestroyForms();
  // Reverse order of creation, the main form last; each hidden before its handler runs.
  const std::vector<std::string> expected = {n3 + ":destroy(hidden)", n2 + ":destroy(hidden)",
                                             n1 + ":destroy(hidden)"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(FormsFixture, CloseOfTheMainFormEndsTheRunAfterQueryAndClose) {
  TLogForm* main = nullptr;
  TLogForm* other = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(other);
  const std::string m = main->Name();
  const std::string o = other->Name();
  // Replaces the logging handler, so it has to write the show entry itself, and does so before the
  // other form's.
  main->OnShow = [&](TObject*) {
    Log().push_back(m + ":show");
    other->Show();
    // The window manager's close box: the same path as Close().
    QMetaObject::invokeMethod(
        main, [main] { main->close(); }, Qt::QueuedConnection);
  };
  Application->Run();
  // The log isn't cleared after creation, so both create entries lead. The other form was never
  // closed, hence no closequery for it, yet it is hidden by the time its destroy handler runs.
  const std::vector<std::string> expected = {
      m + ":create", o + ":create",          m + ":show",           o + ":show", m + ":closequery",
      m + ":close",  o + ":destroy(hidden)", m + ":destroy(hidden)"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(FormsFixture, CloseQueryCanRefuseAndOtherFormsOnlyHide) {
  TLogForm* main = nullptr;
  TLogForm* other = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(other);
  main->Show();
  other->Show();
  main->OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
  main->Close();
  EXPECT_TRUE(main->Visible());
  other->Close();
  EXPECT_FALSE(other->Visible());
  other->Show();
  // The close query passes this time, but caNone in OnClose still keeps the form on screen.
  other->OnClose = [](TObject*, TCloseAction& a) { a = caNone; };
  other->Close();
  EXPECT_TRUE(other->Visible());
  // Neither the refused close of the main form nor the closing of another form ends the
  // application.
  EXPECT_FALSE(Application->Terminated());
}

TEST_F(FormsFixture, TerminateEndsTheLoopOnceWaitingMessagesHaveRun) {
  TLogForm* main = nullptr;
  Application->CreateForm(main);
  std::vector<std::string> order;
  main->OnShow = [&](TObject*) {
    QMetaObject::invokeMethod(
        qApp, [&] { order.push_back("queued before"); }, Qt::QueuedConnection);
    Application->Terminate();
    order.push_back("handler end");
    QMetaObject::invokeMethod(
        qApp, [&] { order.push_back("queued after"); }, Qt::QueuedConnection);
  };
  main->OnDestroy = [&](TObject*) {
    order.push_back(Application->Terminated() ? "destroy, terminated" : "destroy");
  };
  Application->Run();
  // Would run any call that Run() left in the queue; it would then be logged after the destroy
  // entry and break the expected order.
  QApplication::processEvents();
  // Like the platform's quit message, the request is taken once the queue is empty.
  const std::vector<std::string> expected = {"handler end", "queued before", "queued after",
                                             "destroy, terminated"};
  EXPECT_EQ(order, expected);
}

TEST_F(FormsFixture, ExceptionInOnShowIsShownAndTheWindowStillShows) {
  std::vector<std::string> texts;
  ScopedMessageBoxHandler h([&](const MessageBoxRequest& r) {
    texts.push_back(r.text);
    return idOK;
  });
  TForm f;
  f.OnShow = [](TObject*) { throw EFCreateError("/x/vfp.ini"); };
  f.Show();
  EXPECT_TRUE(f.Visible());
  EXPECT_EQ(texts, (std::vector<std::string>{"Cannot create file /x/vfp.ini."}));
}

TEST_F(FormsFixture, TerminateDuringCreationStillShowsTheMainFormOnce) {
  std::vector<std::string> texts;
  ScopedMessageBoxHandler h([&](const MessageBoxRequest& r) {
    texts.push_back(r.text);
    return idOK;
  });
  // Asks for termination while CreateForm is still at work, before Run() has started.
  struct TEarly : TForm {
    explicit TEarly(QWidget* parent = nullptr) : TForm(parent) {
      OnCreate = [](TObject*) { Application->Terminate(); };
    }
  };
  struct TFailing : TForm {
    explicit TFailing(QWidget* parent = nullptr) : TForm(parent) {
      OnCreate = [](TObject*) { throw Exception("create failed"); };
    }
  };
  TEarly* main = nullptr;
  TFailing* second = nullptr;
  Application->CreateForm(main);
  Application->CreateForm(second);  // its create error is shown; the form exists all the same
  ASSERT_NE(second, nullptr);
  int shows = 0;
  main->OnShow = [&](TObject*) { ++shows; };
  Application->Run();
  EXPECT_EQ(shows, 1);
  // The exception text has no full stop; the box adds one.
  EXPECT_EQ(texts, (std::vector<std::string>{"create failed."}));
  EXPECT_TRUE(Application->Forms().empty());
}

TEST_F(FormsFixture, AlignedChildrenFollowTheClientArea) {
  TForm f;
  f.SetBounds(273, 261, 696, 460);
  auto* bar = new TToolBar(&f, "ToolBar1");
  bar->SetButtonSize(129, 36);
  bar->SetAlign(alTop);
  auto* lst = new TListBox(&f, "lst");
  lst->SetAlign(alClient);
  auto* plain = new QWidget(f.ClientArea());
  SetAlign(plain, alNone);
  // The bar is 40 high: 36 for the buttons and 4 more. The list takes what remains, and both are
  // in place before the form is ever shown.
  EXPECT_EQ(bar->geometry(), QRect(0, 0, f.ClientWidth(), 40));
  EXPECT_EQ(lst->geometry(), QRect(0, 40, f.ClientWidth(), f.ClientHeight() - 40));
  f.SetBounds(0, 0, 800, 600);
  f.Show();
  QApplication::processEvents();
  // 800 less the 8 of the frame.
  EXPECT_EQ(bar->width(), 792);
  EXPECT_EQ(lst->geometry(), QRect(0, 40, 792, f.ClientHeight() - 40));
}

TEST_F(FormsFixture, AFormShownFromAnotherOnesShowEndsInFrontAndActive) {
  TForm outer;
  outer.SetBounds(199, 105, 505, 175);
  TForm inner;
  inner.SetBounds(229, 183, 500, 400);
  inner.SetPosition(poScreenCenter);
  // Shows the inner form while the outer one's Show() is still under way, so the outer form could
  // otherwise be activated last and cover it.
  outer.OnShow = [&](TObject*) { inner.Show(); };
  outer.Show();
  QTest::qWait(50);
  EXPECT_TRUE(inner.isVisible());
  EXPECT_EQ(QApplication::activeWindow(), &inner);
  // Centred by the outer size of the frame the platform drew, once it drew one.
  const QMargins m = inner.windowHandle()->frameMargins();
  EXPECT_EQ(inner.Left(), std::max(0, (ScreenRect().width() - inner.width() - m.left() - m.right()) / 2));
  EXPECT_EQ(inner.Top(), std::max(0, (ScreenRect().height() - inner.height() - m.top() - m.bottom()) / 2));

  // A window the user asks for meanwhile keeps the front.
  outer.Hide();
  inner.Hide();
  TForm outer2;
  TForm inner2;
  TForm later;
  outer2.OnShow = [&](TObject*) { inner2.Show(); };
  outer2.Show();
  later.Show();
  QTest::qWait(50);
  EXPECT_EQ(QApplication::activeWindow(), &later);
}

TEST_F(FormsFixture, TheFrontWaitsWhileADialogFromTheShowIsOpen) {
  TForm outer;
  TForm inner;
  QDialog dialog;  // an error box raised by the inner form's show handler, say
  dialog.setModal(true);
  // show() returns at once, unlike exec(), so both show handlers finish while the dialog stays
  // open.
  inner.OnShow = [&](TObject*) { dialog.show(); };
  outer.OnShow = [&](TObject*) { inner.Show(); };
  outer.Show();
  QTest::qWait(150);
  EXPECT_EQ(QApplication::activeModalWidget(), &dialog);
  EXPECT_NE(QApplication::activeWindow(), &inner) << "the dialog is not covered";
  dialog.hide();
  // Once the dialog is gone, the inner form must come to the front without another call to Show().
  QTest::qWait(250);
  EXPECT_EQ(QApplication::activeWindow(), &inner);
}
