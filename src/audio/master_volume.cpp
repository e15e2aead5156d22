#include "audio/master_volume.h"

#include "win/mixer.h"

using namespace win;

namespace {

// The one mixer handle the program has: never opened, so always zero.
constexpr HMIXEROBJ kMixer = 0;
constexpr DWORD kFallbackControl = 34;

// Reads the control's value into `value` through the details record `details`.
bool ReadVolume(MIXERCONTROLDETAILS& details, MIXERCONTROLDETAILS_UNSIGNED& value) {
  details = {};
  details.cbStruct = sizeof(MIXERCONTROLDETAILS);
  details.dwControlID = FindVolumeControl();
  details.cChannels = 1;
  details.cMultipleItems = 0;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = &value;
  return mixerGetControlDetailsA(kMixer, &details, MIXER_GETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR;
}

}  // namespace

DWORD FindVolumeControl() {
  MIXERLINEA line{};
  line.cbStruct = sizeof(MIXERLINEA);
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  if (mixerGetLineInfoA(kMixer, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE) !=
      MMSYSERR_NOERROR)
    return kFallbackControl;

  MIXERCONTROLA control{};
  control.cbStruct = sizeof(MIXERCONTROLA);
  MIXERLINECONTROLSA controls{};
  controls.cbStruct = sizeof(MIXERLINECONTROLSA);
  controls.dwLineID = line.dwLineID;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  controls.cControls = 1;
  controls.cbmxctrl = sizeof(MIXERCONTROLA);
  controls.pamxctrl = &control;
  if (mixerGetLineControlsA(kMixer, &controls, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
      MMSYSERR_NOERROR)
    return kFallbackControl;
  return control.dwControlID;
}

DWORD GetMasterVolume() {
  MIXERCONTROLDETAILS details{};
  MIXERCONTROLDETAILS_UNSIGNED value{};
  return ReadVolume(details, value) ? value.dwValue : 0;
}

int SetMasterVolume(DWORD volume) {
  MIXERCONTROLDETAILS details{};
  MIXERCONTROLDETAILS_UNSIGNED value{};
  if (!ReadVolume(details, value)) return 0;
  value.dwValue = volume;
  return mixerSetControlDetails(kMixer, &details, MIXER_SETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR ? 1 : 0;
}
