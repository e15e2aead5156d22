// The URL dialog: what "OK" hands the player, the keys, the group, and addresses served by
// a real HTTP server on the loopback interface.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit5.h"
#include "loading/OpenMovieFile.h"
#include "side_env.h"
#include "vcl/application.h"

using side_test::Flash;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Each test starts with the dialog already open over a player that was given a 40-frame movie, and
// with an empty record, so whatever Flash().movies holds later came from the test itself.
class UrlDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    side_test::ResetWindows();
    frmPlay->Show();
    frmMain->Show();
    // A movie loaded the ordinary way sets the trackbar's range, which the dialog keeps.
    OpenMovieFile(side_test::WriteMovie(dir_, "forty.swf", 40));
    // Drops whatever the load above recorded, so the tests count only what the dialog passes on.
    Flash().movies.clear();
    OpenDialog();
  }
  void TearDown() override {
    frmMain->Hide();
    frmPlay->Hide();
  }

  // SetUp has already called this once, so the first round of a looping test asks for the dialog
  // again before anything has closed it.
  void OpenDialog() {
    frmMain->URL1Click(frmMain);
    vcl::Application->ProcessMessages();
  }
  void Type(const std::string& text) { frmurl->Edit1->SetText(text); }
  void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton);
    vcl::Application->ProcessMessages();
  }

  // Deleted with the fixture object, which gtest destroys after TearDown, so the windows are
  // hidden before the movie files go.
  QTemporaryDir dir_;
};

TEST_F(UrlDialog, OkHandsTheTextAsTypedAndTouchesNothingElse) {
  // These cover blanks at the ends and inside, letters outside ASCII and a name without a scheme;
  // none may be trimmed, escaped or completed on its way to SetMovie.
  const std::string texts[] = {"", "  http://127.0.0.1:1/a b.swf ", "file:///нет/такого.swf", "relative.swf"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    OpenDialog();
    const QRect mainPlace = frmMain->geometry();
    Flash().movies.clear();
    Type(text);
    Click(frmurl->BitBtn1);

    // ElementsAre with a single value also fixes the count: one OK makes exactly one SetMovie
    // call.
    EXPECT_THAT(Flash().movies, ElementsAre(text));
    EXPECT_FALSE(frmurl->Visible());
    EXPECT_EQ(frmurl->Edit1->Text(), text);
    EXPECT_EQ(frmMain->trk->Min(), 0);
    // 40 comes from forty.swf in SetUp; OK must not reset the range for the new address.
    EXPECT_EQ(frmMain->trk->Max(), 40);
    EXPECT_EQ(frmMain->geometry(), mainPlace);
  }
}

TEST_F(UrlDialog, EnterAndEscActOnlyWithoutModifiers) {
  struct KeyCase {
    const char* what;
    QWidget* target;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    bool loads;
    bool hides;
  };
  // The keypad row matters because Qt reports that key with KeypadModifier set, which must not
  // count as a modifier the way Shift and Ctrl do.
  const KeyCase cases[] = {
      {"Enter in the box is OK", frmurl->Edit1, Qt::Key_Return, {}, true, true},
      {"keypad Enter too", frmurl->Edit1, Qt::Key_Enter, Qt::KeypadModifier, true, true},
      {"Esc is Cancel", frmurl->Edit1, Qt::Key_Escape, {}, false, true},
      {"Enter on Cancel clicks Cancel", frmurl->BitBtn2, Qt::Key_Return, {}, false, true},
      {"Shift+Enter does nothing", frmurl->Edit1, Qt::Key_Return, Qt::ShiftModifier, false, false},
      {"Ctrl+Esc does nothing", frmurl->Edit1, Qt::Key_Escape, Qt::ControlModifier, false, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenDialog();
    // Qt gives key focus only within the active window, so the dialog is activated first and
    // messages run before the key is sent.
    frmurl->activateWindow();
    c.target->setFocus();
    vcl::Application->ProcessMessages();
    Type("movie.swf");
    Flash().movies.clear();
    QTest::keyClick(c.target, c.key, c.mods);
    vcl::Application->ProcessMessages();
    EXPECT_EQ(Flash().movies.size(), c.loads ? 1u : 0u);
    EXPECT_EQ(frmurl->Visible(), !c.hides);
  }
}

TEST_F(UrlDialog, CancelLoadsNothingAndTheTextIsThereNextTime) {
  Type("http://example.invalid/cartoon.swf");
  Click(frmurl->BitBtn2);
  EXPECT_FALSE(frmurl->Visible());
  EXPECT_THAT(Flash().movies, IsEmpty());
  OpenDialog();
  EXPECT_TRUE(frmurl->Visible());
  EXPECT_EQ(frmurl->Edit1->Text(), "http://example.invalid/cartoon.swf");
}

TEST_F(UrlDialog, ACaptionClickCollapsesTheGroupAndASecondRestoresIt) {
  TglGroupBox* g = frmurl->glGroupBox1;
  // Measured while the group is open and used again once it is collapsed, so the caption box has
  // to stay in the same place in both states.
  const QPoint caption = g->CaptionBoxRect().center();
  QTest::mouseClick(g, Qt::LeftButton, {}, caption);
  EXPECT_TRUE(g->Collapsed());
  EXPECT_FALSE(frmurl->Edit1->isVisible());
  EXPECT_EQ(g->Height(), g->CaptionBoxHeight() + 1);

  QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(g->width() / 2, g->CaptionBoxHeight() + 2));
  EXPECT_TRUE(g->Collapsed()) << "a click below the caption box is not a caption click";

  QTest::mouseClick(g, Qt::LeftButton, {}, caption);
  EXPECT_FALSE(g->Collapsed());
  EXPECT_TRUE(frmurl->Edit1->isVisible());
  // The full height has to survive the collapse, which had cut the group to its caption plus one
  // pixel.
  EXPECT_EQ(g->Height(), 65);
}

// ---- addresses served over HTTP -------------------------------------------------------

// Answers GET requests on 127.0.0.1: "/movie.swf" with the movie, sent in two parts with a
// pause between them; anything else with 404. With `silent` it accepts and never answers.
class TinyHttpServer : public QObject {
 public:
  // Port 0 lets the system pick a free port, which Url() reads back, so a URL is only useful once
  // Listening() is true.
  TinyHttpServer(std::string movie, bool silent) : movie_(std::move(movie)), silent_(silent) {
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    server_.listen(QHostAddress::LocalHost, 0);
  }
  bool Listening() const { return server_.isListening(); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
  }
  // Counts complete requests, those answered with 404 included; a silent server stays at 0 because
  // it never reads.
  int requests = 0;

 private:
  void Accept() {
    // One newConnection signal may stand for several waiting connections, so the queue is emptied
    // each time.
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      s->setParent(this);
      if (silent_) continue;
      QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { Serve(s); });
    }
  }
  void Serve(QTcpSocket* s) {
    // A request may arrive in pieces; they are gathered per socket until the blank line that ends
    // the headers is there.
    buffers_[s] += s->readAll();
    const QByteArray& request = buffers_[s];
    if (!request.contains("\r\n\r\n")) return;
    ++requests;
    // The second word of the request line: "GET /movie.swf HTTP/1.1" gives "/movie.swf".
    const QByteArray path = request.split(' ').value(1);
    if (path != "/movie.swf") {
      s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
      s->disconnectFromHost();
      return;
    }
    const QByteArray body = QByteArray::fromStdString(movie_);
    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-shockwave-flash\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
    // Content-Length already promised the whole body, so the client must wait for the rest. With
    // an odd size the second part is the longer: 101 bytes go as 50 and 51.
    const qsizetype half = body.size() / 2;
    s->write(body.left(half));
    // The socket is the timer's context object, so if it is destroyed within the 300 ms the second
    // part is simply not sent.
    QTimer::singleShot(300, s, [s, rest = body.mid(half)] {
      s->write(rest);
      s->disconnectFromHost();
    });
  }

  QTcpServer server_;
  std::string movie_;
  bool silent_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

class UrlDialogOverHttp : public UrlDialog {
 protected:
  void Open(const std::string& url) {
    OpenDialog();
    Type(url);
    Click(frmurl->BitBtn1);
  }
  // The player still loads and plays a local movie afterwards.
  void ExpectPlayerStillWorks() {
    // Seven frames differ from the 12 of the served movie and the 40 of SetUp, so the frame count
    // tells which movie is loaded.
    const std::string local = side_test::WriteMovie(dir_, "after.swf", 7);
    frmPlay->flash->SetMovie(QString::fromStdString(local));
    EXPECT_TRUE(side_test::WaitUntil([] { return frmPlay->flash->FrameCount() == 7; }, 5000));
    EXPECT_FALSE(vcl::Application->Terminated());
  }
};

TEST_F(UrlDialogOverHttp, AServedMovieArrivesAndPlays) {
  TinyHttpServer server(side_test::MovieBytes(12), false);
  ASSERT_TRUE(server.Listening());
  Open(server.Url("/movie.swf"));
  EXPECT_TRUE(side_test::WaitUntil([] { return frmPlay->flash->FrameCount() == 12; }, 10000));
  EXPECT_TRUE(side_test::WaitUntil([] { return frmPlay->flash->Playing(); }, 5000));
  EXPECT_EQ(frmPlay->flash->Movie().toStdString(), server.Url("/movie.swf"));
  EXPECT_EQ(server.requests, 1);
  // The served movie has 12 frames, yet the trackbar keeps the range of the movie opened in SetUp.
  EXPECT_EQ(frmMain->trk->Max(), 40);
}

TEST_F(UrlDialogOverHttp, NotFoundAndNoAnswerLeaveThePlayerWorking) {
  {
    TinyHttpServer server(side_test::MovieBytes(12), false);
    Open(server.Url("/gone.swf"));
    EXPECT_TRUE(side_test::WaitUntil([&] { return server.requests == 1; }, 5000));
    // The request was counted before the 404 was written, so the player gets a little longer to
    // receive the answer.
    side_test::Pump(300);
    EXPECT_EQ(frmPlay->flash->FrameCount(), 0);
    ExpectPlayerStillWorks();
  }
  {
    TinyHttpServer silent("", true);
    Open(silent.Url("/movie.swf"));
    // A silent server counts no requests, so there is nothing to wait for but time.
    side_test::Pump(500);
    EXPECT_EQ(frmPlay->flash->FrameCount(), 0);
    ExpectPlayerStillWorks();
  }  // the server goes away with the download still waiting
  // Lets the broken connection's outcome reach the player; a late failure of the old download must
  // not disturb the 7-frame movie loaded since.
  side_test::Pump(200);
  EXPECT_EQ(frmPlay->flash->FrameCount(), 7);
}

}  // namespace
