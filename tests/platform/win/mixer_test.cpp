/*
 * Checks the arithmetic that turns a 16-bit volume into a mixer control's raw value and back, then
 * the switch that decides which backend receives mixer calls. The mapping tests are pure calls,
 * while the last test installs a scripted backend for one scope and looks at its call log
 * afterwards.
 */
#include "win/mixer.h"
#include "win/scripted_mixer.h"

#include <gtest/gtest.h>

using namespace win;

TEST(MixerMapping, VolumeMapsLinearlyOntoThePlaybackRange) {
  // volume -> raw in [min, max] -> volume read back
  struct Case {
    // Both directions round to nearest. In 0..87, 32768 gives 43.5007, so raw 44, and 44 * 65535 /
    // 87 gives 33144.
    DWORD volume;
    long min, max, raw;
    DWORD back;
  };
  const Case cases[] = {
      {0, 0, 65536, 0, 0},
      {65535, 0, 65536, 65536, 65535},
      {32768, 0, 65536, 32769, 32768},
      {0, 0, 87, 0, 0},
      {65535, 0, 87, 87, 65535},
      {32768, 0, 87, 44, 33144},  // coarse: 87 steps
      {0, -10239, 400, -10239, 0},
      {65535, -10239, 400, 400, 65535},
      {70000, 0, 100, 100, 65535},  // beyond full: clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.volume << " in " << c.min << ".." << c.max);
    EXPECT_EQ(VolumeToRaw(c.volume, c.min, c.max), c.raw);
    EXPECT_EQ(RawToVolume(c.raw, c.min, c.max), c.back);
  }
  EXPECT_EQ(RawToVolume(-5, 0, 100), 0u);
  EXPECT_EQ(RawToVolume(5, 7, 7), 0u);  // an empty range reads as silence
}

TEST(MixerMapping, EveryVolumeSurvivesARoundTripThroughAFineRange) {
  // The range has 65536 steps for 65535 volume steps, so neighbouring volumes never share a raw
  // value.
  for (DWORD v = 0; v <= 65535; ++v) ASSERT_EQ(RawToVolume(VolumeToRaw(v, 0, 65536), 0, 65536), v);
}

TEST(MixerSeam, CallsGoToTheInstalledBackend) {
  ScriptedMixer scripted;
  scripted.value = 1234;
  {
    ScopedMixerBackend use(scripted);
    MIXERCONTROLDETAILS_UNSIGNED value{};
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = scripted.volumeControlId;
    d.cChannels = 1;
    d.cbDetails = sizeof value;
    d.paDetails = &value;
    EXPECT_EQ(mixerGetControlDetailsA(0, &d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    EXPECT_EQ(value.dwValue, 1234u);
  }
  // Leaving the scope must uninstall the scripted mixer.
  EXPECT_EQ(&CurrentMixerBackend() == &scripted, false);
  EXPECT_EQ(scripted.calls.size(), 1u);
}
