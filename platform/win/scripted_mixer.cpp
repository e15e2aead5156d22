/*
 * Answers the four mixer calls from plain fields in memory, so a test can set up a mixer, run the
 * code that uses it and then read back what was asked. Calls are logged before their arguments are
 * checked, which keeps refused ones in the log too. The checks then run in a fixed order:
 * malformed structures, the call's own failure switch, and last whether the line or control
 * exists. Reads and successful writes share one stored value.
 */
#include "win/scripted_mixer.h"

#include <cstring>

namespace win {

// Filters the call log, so attempts that were refused or made to fail are included.
std::vector<DWORD> ScriptedMixer::Writes() const {
  std::vector<DWORD> out;
  for (const auto& c : calls)
    if (c.name == "SetControlDetails") out.push_back(c.value);
  return out;
}

// Control 34 needs neither the speakers line nor the volume control, so a test can clear
// hasSpeakersLine and still have a control that answers.
bool ScriptedMixer::ControlExists(DWORD id) const {
  return (hasSpeakersLine && hasVolumeControl && id == volumeControlId) || (fallbackExists && id == 34);
}

MMRESULT ScriptedMixer::GetLineInfo(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) {
  calls.push_back({"GetLineInfo", hmxobj, fdwInfo, 0, 0});
  if (!pmxl || pmxl->cbStruct != sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  if (failGetLineInfo) return MMSYSERR_ERROR;
  if (!hasSpeakersLine || pmxl->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS)
    return MIXERR_INVALLINE;
  pmxl->dwLineID = lineId;
  pmxl->cControls = hasVolumeControl ? 1 : 0;
  pmxl->cChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixer::GetLineControls(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
  calls.push_back({"GetLineControls", hmxobj, fdwControls, 0, 0});
  // Accepts a request for exactly one control, with the caller supplying the room for it.
  if (!pmxlc || pmxlc->cbStruct != sizeof(MIXERLINECONTROLSA) || !pmxlc->pamxctrl ||
      pmxlc->cbmxctrl != sizeof(MIXERCONTROLA) || pmxlc->cControls != 1)
    return MMSYSERR_INVALPARAM;
  if (failGetLineControls) return MMSYSERR_ERROR;
  if (!hasSpeakersLine || pmxlc->dwLineID != lineId) return MIXERR_INVALLINE;
  if (!hasVolumeControl || pmxlc->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
    return MIXERR_INVALCONTROL;
  std::memset(pmxlc->pamxctrl, 0, sizeof(MIXERCONTROLA));
  pmxlc->pamxctrl->cbStruct = sizeof(MIXERCONTROLA);
  pmxlc->pamxctrl->dwControlID = volumeControlId;
  pmxlc->pamxctrl->dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  return MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixer::GetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  calls.push_back({"GetControlDetails", hmxobj, fdwDetails, pmxcd ? pmxcd->dwControlID : 0, 0});
  if (!pmxcd || pmxcd->cbStruct != sizeof(MIXERCONTROLDETAILS) || pmxcd->cbDetails != 4 ||
      !pmxcd->paDetails || pmxcd->cChannels != 1)
    return MMSYSERR_INVALPARAM;
  if (failGetDetails) return MMSYSERR_ERROR;
  if (!ControlExists(pmxcd->dwControlID)) return MIXERR_INVALCONTROL;
  static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(pmxcd->paDetails)->dwValue = value;
  return MMSYSERR_NOERROR;
}

MMRESULT ScriptedMixer::SetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  // Read ahead of the argument checks because the log entry needs it; a null structure or data
  // pointer is logged as 0.
  const DWORD written =
      pmxcd && pmxcd->paDetails ? static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(pmxcd->paDetails)->dwValue : 0;
  calls.push_back({"SetControlDetails", hmxobj, fdwDetails, pmxcd ? pmxcd->dwControlID : 0, written});
  if (!pmxcd || pmxcd->cbStruct != sizeof(MIXERCONTROLDETAILS) || pmxcd->cbDetails != 4 ||
      !pmxcd->paDetails || pmxcd->cChannels != 1)
    return MMSYSERR_INVALPARAM;
  if (failSetDetails) return MMSYSERR_ERROR;
  if (!ControlExists(pmxcd->dwControlID)) return MIXERR_INVALCONTROL;
  // Reached after all checks have passed, so a failed write leaves the stored value as it was.
  value = written;
  return MMSYSERR_NOERROR;
}

}  // namespace win
