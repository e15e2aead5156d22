// Every way of ending: which handlers write the settings file and put the volume back, in
// which order, and what a file that cannot be written changes.
#include <sys/stat.h>

#include "run_fixture.h"

namespace {

using forms_test::Exists;
using forms_test::ReadBytes;
using forms_test::WriteBytes;
using Log = std::vector<std::string>;

class EndingsTest : public app_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    mixer.value = 30000;
  }
};

struct EndingCase {
  const char* name;
  std::function<void()> end;
  bool qualityChecked;
  Log log;  // after the start: W = settings file replaced, V<n> = volume written
};

TEST_F(EndingsTest, WritesAndVolumeRestoresInTheirOrder) {
  const std::vector<EndingCase> cases = {
      // close query, close, destroy
      {"close box", [] { frmMain->Close(); }, true, {"W", "V30000", "W", "V30000", "W", "V30000"}},
      // "Выход": volume first, then the file; then the destroy step
      {"Выход", [] { frmMain->N4->Click(); }, true, {"V30000", "W", "W", "V30000"}},
      // closing the player window: only the destroy step
      {"player window closed", [] { frmPlay->Close(); }, true, {"W", "V30000"}},
      {"close box, no quality", [] { frmMain->Close(); }, false, {"V30000", "V30000", "V30000"}},
      {"Выход, no quality", [] { frmMain->N4->Click(); }, false, {"V30000", "V30000"}},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::remove(SettingsFile().c_str());
    Run({}, [&] {
      if (c.qualityChecked) {
        frmMain->RadioButton2->SetChecked(true);
      }
      // Whatever the user or another program did to the volume meanwhile, and with the
      // mute box checked, the ending writes back what the first show captured.
      frmMain->CheckBox1->SetChecked(true);
      mixer.value = 12345;
      this->log->Take();
      c.end();
    });
    EXPECT_EQ(this->log->Take(), c.log);
    EXPECT_EQ(mixer.value, 30000u);
    EXPECT_EQ(Exists(SettingsFile()), c.qualityChecked);
    if (c.qualityChecked) {
      EXPECT_EQ(ReadBytes(SettingsFile()), "2\r\n1\r\n");
    }
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(EndingsTest, SwitchTurnedOffAtStartIsStoredAtExit) {
  WriteBytes(SettingsFile(), "2\r\n0\r\n");
  std::string atStart;
  Run({}, [&] {
    atStart = ReadBytes(SettingsFile());
    frmMain->Close();
  });
  EXPECT_EQ(atStart, "2\r\n1\r\n");
  EXPECT_EQ(ReadBytes(SettingsFile()), "2\r\n0\r\n");
}

TEST_F(EndingsTest, UnwritableFileIsReportedButTheEndingGoesOn) {
  struct Row {
    const char* name;
    std::function<void()> end;
    Log log;
    size_t errors;  // during the ending
  };
  const std::vector<Row> rows = {
      {"close box", [] { frmMain->Close(); }, {"V30000", "V30000", "V30000"}, 3},
      {"Выход", [] { frmMain->N4->Click(); }, {"V30000", "V30000"}, 2},
      {"player window closed", [] { frmPlay->Close(); }, {"V30000"}, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    chmod(SettingsFile().c_str(), 0644);
    WriteBytes(SettingsFile(), "2\r\n1\r\n");
    chmod(SettingsFile().c_str(), 0444);
    size_t startErrors = 0;
    bool playerShown = false;
    Run({}, [&] {
      // The start's own rewrite failed: reported, and the start went on.
      startErrors = boxes.size();
      playerShown = frmPlay->Visible();
      EXPECT_TRUE(frmMain->RadioButton2->Checked());
      frmMain->CheckBox1->SetChecked(true);
      this->log->Take();
      r.end();
    });
    EXPECT_EQ(startErrors, 1u);
    EXPECT_TRUE(playerShown);
    // The run ended (we are here), the volume came back each time.
    EXPECT_EQ(this->log->Take(), r.log);
    EXPECT_EQ(mixer.value, 30000u);
    ASSERT_EQ(boxes.size(), 1u + r.errors);
    for (const vcl::MessageBoxRequest& b : boxes) {
      EXPECT_EQ(b.text, "Cannot create file " + SettingsFile() + ".");
    }
    EXPECT_EQ(ReadBytes(SettingsFile()), "2\r\n1\r\n");
    chmod(SettingsFile().c_str(), 0644);
  }
}

}  // namespace
