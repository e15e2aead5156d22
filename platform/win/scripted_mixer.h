#pragma once
// A mixer for tests: a speakers line with one volume control held in memory, each call
// logged, and each of the four calls able to fail on request. Install it with
// win::SetMixerBackend(&mixer) and remove it with win::SetMixerBackend(nullptr).

#include "win/mixer.h"

#include <string>
#include <vector>

namespace win {

class ScriptedMixer : public MixerBackend {
 public:
  struct Call {
    std::string name;  // "GetLineInfo", "GetLineControls", "GetControlDetails", "SetControlDetails"
    HMIXEROBJ mixer;
    DWORD flags;
    DWORD controlId;  // the control addressed (details calls), else 0
    DWORD value;      // the value written (SetControlDetails), else 0
  };

  // The state of the scripted mixer.
  bool hasSpeakersLine = true;
  bool hasVolumeControl = true;
  DWORD lineId = 0xFFFF0000u;
  DWORD volumeControlId = 7;
  DWORD value = 0;              // the volume control's value
  bool fallbackExists = false;  // whether control 34 exists (then it shares `value`)
  bool failGetLineInfo = false;
  bool failGetLineControls = false;
  bool failGetDetails = false;
  bool failSetDetails = false;
  std::vector<Call> calls;

  // The values written, in order.
  std::vector<DWORD> Writes() const;

  MMRESULT GetLineInfo(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) override;
  MMRESULT GetLineControls(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) override;
  MMRESULT GetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override;
  MMRESULT SetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) override;

 private:
  bool ControlExists(DWORD id) const;
};

// Installs a mixer for the lifetime of this object and restores ALSA afterwards.
class ScopedMixerBackend {
 public:
  explicit ScopedMixerBackend(MixerBackend& backend) { SetMixerBackend(&backend); }
  ~ScopedMixerBackend() { SetMixerBackend(nullptr); }
  ScopedMixerBackend(const ScopedMixerBackend&) = delete;
  ScopedMixerBackend& operator=(const ScopedMixerBackend&) = delete;
};

}  // namespace win
