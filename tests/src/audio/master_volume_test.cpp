#include "audio/master_volume.h"
#include "win/scripted_mixer.h"

#include <gtest/gtest.h>

using namespace win;

namespace {

class MasterVolumeTest : public testing::Test {
 protected:
  ScriptedMixer mixer;
  ScopedMixerBackend use{mixer};
};

}  // namespace

TEST_F(MasterVolumeTest, LookupAsksForTheSpeakersVolumeOnTheZeroHandle) {
  mixer.volumeControlId = 77;
  EXPECT_EQ(FindVolumeControl(), 77u);
  ASSERT_EQ(mixer.calls.size(), 2u);
  EXPECT_EQ(mixer.calls[0].name, "GetLineInfo");
  EXPECT_EQ(mixer.calls[0].flags, 0x80000003u);
  EXPECT_EQ(mixer.calls[1].name, "GetLineControls");
  EXPECT_EQ(mixer.calls[1].flags, 0x80000002u);
  for (const auto& c : mixer.calls) EXPECT_EQ(c.mixer, 0u);
}

TEST_F(MasterVolumeTest, LookupFailuresFallBackToControl34) {
  struct Case {
    const char* what;
    void (*script)(ScriptedMixer&);
  };
  const Case cases[] = {
      {"line info fails", [](ScriptedMixer& m) { m.failGetLineInfo = true; }},
      {"no speakers line", [](ScriptedMixer& m) { m.hasSpeakersLine = false; }},
      {"line controls fail", [](ScriptedMixer& m) { m.failGetLineControls = true; }},
      {"no volume control", [](ScriptedMixer& m) { m.hasVolumeControl = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mixer = ScriptedMixer();
    c.script(mixer);
    EXPECT_EQ(FindVolumeControl(), 34u);

    // Reads and writes then address control 34: it fails where it does not exist...
    mixer.value = 4000;
    EXPECT_EQ(GetMasterVolume(), 0u);
    EXPECT_EQ(SetMasterVolume(100), 0);
    EXPECT_TRUE(mixer.Writes().empty());
    // ...and works where it does.
    mixer.fallbackExists = true;
    EXPECT_EQ(GetMasterVolume(), 4000u);
    EXPECT_EQ(SetMasterVolume(100), 1);
    EXPECT_EQ(mixer.calls.back().controlId, 34u);
    EXPECT_EQ(mixer.value, 100u);
  }
}

TEST_F(MasterVolumeTest, ValuesPassThroughUnchanged) {
  for (DWORD v : {DWORD(0), DWORD(1), DWORD(32767), DWORD(32768), DWORD(65535)}) {
    mixer.calls.clear();
    EXPECT_EQ(SetMasterVolume(v), 1);
    EXPECT_EQ(mixer.value, v);
    EXPECT_EQ(GetMasterVolume(), v);
    // A write is a fresh lookup, a read and the write, all on the same control.
    std::vector<std::string> names;
    for (const auto& c : mixer.calls) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"GetLineInfo", "GetLineControls", "GetControlDetails",
                                               "SetControlDetails", "GetLineInfo", "GetLineControls",
                                               "GetControlDetails"}));
    EXPECT_EQ(mixer.calls[2].controlId, mixer.calls[3].controlId);
  }
}

TEST_F(MasterVolumeTest, FailedReadGivesZeroAndSkipsTheWrite) {
  mixer.value = 5000;
  mixer.failGetDetails = true;
  EXPECT_EQ(GetMasterVolume(), 0u);
  EXPECT_EQ(SetMasterVolume(123), 0);
  EXPECT_TRUE(mixer.Writes().empty());
  EXPECT_EQ(mixer.value, 5000u);

  mixer.failGetDetails = false;
  mixer.failSetDetails = true;
  EXPECT_EQ(SetMasterVolume(123), 0);
  EXPECT_EQ(mixer.value, 5000u);
}
