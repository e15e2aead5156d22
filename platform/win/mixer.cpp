/*
 * Answers the mixer calls for one line with one volume control, by passing each to the installed
 * backend or, with none installed, to the ALSA one. The ALSA backend checks the caller's record,
 * handle, flags and ids first, and only then opens the mixer through a local AlsaMaster, which
 * closes it on return. Volumes pass through VolumeToRaw and RawToVolume on the way to and from the
 * element's own range. The installed backend pointer is the state shared between calls.
 */
#include "win/mixer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace win {

namespace {

// The simple mixer of ALSA's "default" control device, opened for one call and closed after.
// ALSA reports a missing server or card on stderr; the program shows nothing about it.
void SilentAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// Holds the open mixer and its "Master" element. Construction does not throw on an ALSA failure;
// it leaves elem_ null, so callers must test Found() before using Channels, Read or Write. A
// non-null elem_ implies max_ > min_. The element belongs to mixer_ and is valid only while that
// is open.
class AlsaMaster {
 public:
  AlsaMaster() {
    // The static's initialiser runs once per process, so the error handler is in place before the
    // first mixer is opened.
    static const bool silenced = (snd_lib_error_set_handler(SilentAlsaErrors), true);
    (void)silenced;
    if (snd_mixer_open(&mixer_, 0) < 0) {
      mixer_ = nullptr;
      return;
    }
    // Returning here keeps mixer_ set, so the destructor still closes it.
    if (snd_mixer_attach(mixer_, "default") < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
        snd_mixer_load(mixer_) < 0)
      return;
    snd_mixer_selem_id_t* sid = nullptr;
    if (snd_mixer_selem_id_malloc(&sid) < 0) return;
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_selem_id_set_name(sid, "Master");
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer_, sid);
    snd_mixer_selem_id_free(sid);
    // An element without a playback volume, or whose range has no extent, counts as not found,
    // because no volume could be mapped onto it.
    if (elem && snd_mixer_selem_has_playback_volume(elem) &&
        snd_mixer_selem_get_playback_volume_range(elem, &min_, &max_) == 0 && max_ > min_)
      elem_ = elem;
  }
  ~AlsaMaster() {
    if (mixer_) snd_mixer_close(mixer_);
  }
  AlsaMaster(const AlsaMaster&) = delete;
  AlsaMaster& operator=(const AlsaMaster&) = delete;

  bool Found() const { return elem_ != nullptr; }

  // Counts the playback channels the element has, reporting at least 1.
  int Channels() const {
    int n = 0;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c)
      if (snd_mixer_selem_has_playback_channel(elem_, static_cast<snd_mixer_selem_channel_id_t>(c))) ++n;
    return std::max(n, 1);
  }

  // Takes the highest raw value over the existing channels and scales it. With a range of 0..100
  // and channels at 40 and 60, the result is 60 * 65535 / 100 = 39321. One unreadable channel
  // fails the whole read, and volume is then left untouched.
  bool Read(DWORD& volume) const {
    long loudest = min_;
    bool any = false;
    for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
      const auto ch = static_cast<snd_mixer_selem_channel_id_t>(c);
      if (!snd_mixer_selem_has_playback_channel(elem_, ch)) continue;
      long v = 0;
      if (snd_mixer_selem_get_playback_volume(elem_, ch, &v) < 0) return false;
      loudest = any ? std::max(loudest, v) : v;
      any = true;
    }
    if (!any) return false;
    volume = RawToVolume(loudest, min_, max_);
    return true;
  }

  bool Write(DWORD volume) const {
    return snd_mixer_selem_set_playback_volume_all(elem_, VolumeToRaw(volume, min_, max_)) == 0;
  }

 private:
  snd_mixer_t* mixer_ = nullptr;
  snd_mixer_elem_t* elem_ = nullptr;
  long min_ = 0, max_ = 0;
};

// Cuts the text to size - 1 characters. strncpy adds no terminator when the source fills the
// space, so the last byte is set explicitly; size must be at least 1.
void CopyName(char* to, std::size_t size, const char* from) {
  std::strncpy(to, from, size - 1);
  to[size - 1] = '\0';
}

// Only the default mixer exists: handle 0 (as an open mixer handle or as device 0).
bool IsDefaultMixer(HMIXEROBJ h, DWORD flags) {
  const DWORD type = flags & MIXER_OBJECTF_TYPEMASK;
  return h == 0 && (type == MIXER_OBJECTF_HMIXER || type == MIXER_OBJECTF_MIXER);
}

// Clears the whole record, so the caller must have checked that cbStruct covers it. The caller's
// cbStruct is kept across the clearing, and fields not set below, such as dwDestination, end up 0.
void FillLine(MIXERLINEA& line, int channels) {
  const DWORD cb = line.cbStruct;
  std::memset(&line, 0, sizeof line);
  line.cbStruct = cb;
  line.dwLineID = kSpeakersLineId;
  line.fdwLine = MIXERLINE_LINEF_ACTIVE;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  line.cChannels = static_cast<DWORD>(channels);
  line.cControls = 1;
  CopyName(line.szShortName, sizeof line.szShortName, "Master");
  CopyName(line.szName, sizeof line.szName, "Master");
  CopyName(line.Target.szPname, sizeof line.Target.szPname, "default");
}

void FillControl(MIXERCONTROLA& control) {
  std::memset(&control, 0, sizeof control);
  control.cbStruct = sizeof control;
  control.dwControlID = kMasterVolumeControlId;
  control.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  CopyName(control.szShortName, sizeof control.szShortName, "Volume");
  CopyName(control.szName, sizeof control.szName, "Master Volume");
  control.Bounds.dwMinimum = 0;
  control.Bounds.dwMaximum = 65535;
  // The number of distinct values in 0..65535, both ends included.
  control.Metrics.cSteps = 65536;
}

// cbDetails is the size of one item, not of the array: paDetails must have room for cChannels
// items, since GetControlDetails writes that many.
bool DetailsUsable(const MIXERCONTROLDETAILS* d) {
  return d && d->cbStruct >= sizeof(MIXERCONTROLDETAILS) && d->cChannels >= 1 && d->cMultipleItems == 0 &&
         d->cbDetails == sizeof(MIXERCONTROLDETAILS_UNSIGNED) && d->paDetails;
}

class AlsaBackend : public MixerBackend {
 public:
  MMRESULT GetLineInfo(HMIXEROBJ h, MIXERLINEA* line, DWORD flags) override {
    if (!line || line->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
    if (!IsDefaultMixer(h, flags)) return MMSYSERR_BADDEVICEID;
    // The query type decides which field of the caller's record is read as input; the other fields
    // are ignored and later overwritten by FillLine.
    const DWORD query = flags & MIXER_GETLINEINFOF_QUERYMASK;
    const bool wanted = (query == MIXER_GETLINEINFOF_COMPONENTTYPE &&
                         line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) ||
                        (query == MIXER_GETLINEINFOF_DESTINATION && line->dwDestination == 0) ||
                        (query == MIXER_GETLINEINFOF_LINEID && line->dwLineID == kSpeakersLineId);
    if (!wanted) return MIXERR_INVALLINE;
    AlsaMaster master;
    if (!master.Found()) return MIXERR_INVALLINE;
    FillLine(*line, master.Channels());
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetLineControls(HMIXEROBJ h, MIXERLINECONTROLSA* lc, DWORD flags) override {
    // One control is all there is to return, so room for a single record is enough even when all
    // controls are asked for.
    if (!lc || lc->cbStruct < sizeof(MIXERLINECONTROLSA) || !lc->pamxctrl || lc->cControls < 1 ||
        lc->cbmxctrl < sizeof(MIXERCONTROLA))
      return MMSYSERR_INVALPARAM;
    if (!IsDefaultMixer(h, flags)) return MMSYSERR_BADDEVICEID;
    const DWORD query = flags & MIXER_GETLINECONTROLSF_QUERYMASK;
    // dwControlID and dwControlType share storage in a union, so the query type must be known
    // before either is read.
    if (query == MIXER_GETLINECONTROLSF_ONEBYTYPE) {
      if (lc->dwLineID != kSpeakersLineId) return MIXERR_INVALLINE;
      if (lc->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME) return MIXERR_INVALCONTROL;
    } else if (query == MIXER_GETLINECONTROLSF_ONEBYID) {
      if (lc->dwControlID != kMasterVolumeControlId) return MIXERR_INVALCONTROL;
    } else if (query == MIXER_GETLINECONTROLSF_ALL) {
      if (lc->dwLineID != kSpeakersLineId) return MIXERR_INVALLINE;
    } else {
      return MMSYSERR_INVALFLAG;
    }
    AlsaMaster master;
    if (!master.Found()) return MIXERR_INVALLINE;
    FillControl(*lc->pamxctrl);
    if (query != MIXER_GETLINECONTROLSF_ONEBYID) lc->dwLineID = kSpeakersLineId;
    return MMSYSERR_NOERROR;
  }

  MMRESULT GetControlDetails(HMIXEROBJ h, MIXERCONTROLDETAILS* d, DWORD flags) override {
    if (!DetailsUsable(d)) return MMSYSERR_INVALPARAM;
    if (!IsDefaultMixer(h, flags)) return MMSYSERR_BADDEVICEID;
    if ((flags & 0xF) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    if (d->dwControlID != kMasterVolumeControlId) return MIXERR_INVALCONTROL;
    AlsaMaster master;
    if (!master.Found()) return MMSYSERR_NODRIVER;
    DWORD volume = 0;
    if (!master.Read(volume)) return MMSYSERR_ERROR;
    auto* values = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(d->paDetails);
    // Every requested channel gets the same loudest value, even if more channels are asked for
    // than the element has.
    for (DWORD c = 0; c < d->cChannels; ++c) values[c].dwValue = volume;
    return MMSYSERR_NOERROR;
  }

  MMRESULT SetControlDetails(HMIXEROBJ h, MIXERCONTROLDETAILS* d, DWORD flags) override {
    if (!DetailsUsable(d)) return MMSYSERR_INVALPARAM;
    if (!IsDefaultMixer(h, flags)) return MMSYSERR_BADDEVICEID;
    if ((flags & 0xF) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    if (d->dwControlID != kMasterVolumeControlId) return MIXERR_INVALCONTROL;
    // Only the first item is used, and it is applied to all channels; further items are ignored.
    const DWORD volume = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(d->paDetails)[0].dwValue;
    // Too large a value is refused here, so the clamp in VolumeToRaw does not come into play on
    // this path.
    if (volume > 65535) return MIXERR_INVALVALUE;
    AlsaMaster master;
    if (!master.Found()) return MMSYSERR_NODRIVER;
    return master.Write(volume) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
  }
};

AlsaBackend alsaBackend;
MixerBackend* current = nullptr;

}  // namespace

// Scales the offset within the range, then adds min, so ranges starting below zero work too. For
// 0..87, volume 32768 gives about 43.5007 and rounds to 44; RawToVolume turns 44 into 33144. A
// coarse range therefore does not return the exact volume that was written.
long VolumeToRaw(DWORD volume, long min, long max) {
  const double v = std::min<DWORD>(volume, 65535);
  return min + std::lround(v * static_cast<double>(max - min) / 65535.0);
}

DWORD RawToVolume(long raw, long min, long max) {
  // Guards the division below and std::clamp, which needs min not above max.
  if (max <= min) return 0;
  raw = std::clamp(raw, min, max);
  return static_cast<DWORD>(
      std::lround(static_cast<double>(raw - min) * 65535.0 / static_cast<double>(max - min)));
}

void SetMixerBackend(MixerBackend* backend) { current = backend; }

// Looked up on every call, so a change of backend takes effect from the next mixer call.
MixerBackend& CurrentMixerBackend() { return current ? *current : alsaBackend; }

MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) {
  return CurrentMixerBackend().GetLineInfo(hmxobj, pmxl, fdwInfo);
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
  return CurrentMixerBackend().GetLineControls(hmxobj, pmxlc, fdwControls);
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  return CurrentMixerBackend().GetControlDetails(hmxobj, pmxcd, fdwDetails);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
  return CurrentMixerBackend().SetControlDetails(hmxobj, pmxcd, fdwDetails);
}

}  // namespace win
