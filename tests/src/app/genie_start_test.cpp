// A movie named on the command line is loaded and halted at start; the Play Genie then moves
// it on, unless the settings file switched the genie off.
#include "run_fixture.h"
#include "swfgen/actions.h"
#include "swfgen/movie.h"

namespace {

using forms_test::WriteBytes;

class GenieStartTest : public app_test::RunTest {
 protected:
  bool UseScriptedControl() const override { return false; }

  std::string WriteMovie() {
    swfgen::Movie movie(8, 200, 100, 25);
    movie.showFrame(50);
    const std::vector<std::uint8_t> bytes = movie.bytes(swfgen::Compression::None);
    const std::string path = Folder() + "start movie.swf";
    WriteBytes(path, std::string(bytes.begin(), bytes.end()));
    return path;
  }

  struct Seen {
    bool playingAtShow = true;
    int frameAtShow = -1;
    bool playingLater = false;
    int frameLater = -1;
    int trackbarMax = -1;
    int trackbarFrequency = -1;
  };

  Seen Start(const std::vector<std::string>& args) {
    Seen seen;
    Run(
        args,
        [&] {
          seen.trackbarMax = frmMain->trk->Max();
          seen.trackbarFrequency = frmMain->trk->Frequency();
          QTimer::singleShot(500, [&] {
            seen.playingLater = frmPlay->flash->Playing();
            seen.frameLater = frmPlay->flash->CurrentFrame();
            frmMain->N4->Click();
          });
        },
        [&] {
          // Right after the main window's show steps, before any timer ticks.
          vcl::TNotifyEvent show = frmMain->OnShow;
          frmMain->OnShow = [show, &seen](vcl::TObject* s) {
            show(s);
            seen.playingAtShow = frmPlay->flash->Playing();
            seen.frameAtShow = frmPlay->flash->CurrentFrame();
          };
        });
    return seen;
  }
};

TEST_F(GenieStartTest, StartMovieIsHaltedThenResumedByTheGenie) {
  const std::string path = WriteMovie();
  // An unquoted path with a blank arrives as two arguments.
  const Seen seen = Start({path.substr(0, path.find(' ')), path.substr(path.find(' ') + 1)});
  EXPECT_FALSE(seen.playingAtShow);
  EXPECT_EQ(seen.frameAtShow, 0);
  EXPECT_EQ(seen.trackbarMax, 50);
  EXPECT_EQ(seen.trackbarFrequency, 5);
  EXPECT_TRUE(seen.playingLater);
  EXPECT_GT(seen.frameLater, 0);
}

TEST_F(GenieStartTest, GenieSwitchedOffByTheSettingsFileLeavesItHalted) {
  WriteBytes(SettingsFile(), "2\r\n0\r\n");
  const Seen seen = Start({WriteMovie()});
  EXPECT_FALSE(seen.playingAtShow);
  EXPECT_FALSE(seen.playingLater);
  EXPECT_EQ(seen.frameLater, 0);
}

}  // namespace
