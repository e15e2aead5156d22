#pragma once
// Multimedia mixer stand-in: the four calls and records the program uses to read and write
// the master volume, over ALSA's simple mixer on the "default" control device (the sound
// server's where PulseAudio or PipeWire runs).
//
// The mixer has one destination line, the speakers (component type
// MIXERLINE_COMPONENTTYPE_DST_SPEAKERS), which is the `Master` element; its one control is
// the volume (MIXERCONTROL_CONTROLTYPE_VOLUME, id kMasterVolumeControlId), 0..65535 mapped
// linearly onto the element's playback range and read and written as one value for all
// channels (a read gives the loudest channel). No other control id exists: asking for any
// other id fails with MIXERR_INVALCONTROL. Nothing is cached: each call opens the mixer,
// does its work and closes it.
//
// The records keep the platform's fields and order; pointer-sized fields make them larger
// than on the 32-bit platform. Set cbStruct to sizeof.

#include "win/types.h"

#include <cstdint>

namespace win {

using MMRESULT = UINT;
using HMIXEROBJ = std::uintptr_t;  // 0: the default mixer

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MIXERR_INVALLINE = 1024;
constexpr MMRESULT MIXERR_INVALCONTROL = 1025;
constexpr MMRESULT MIXERR_INVALVALUE = 1026;

constexpr DWORD MIXER_OBJECTF_HMIXER = 0x80000000u;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000u;
constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 2;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 3;
constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 1;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 2;
constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0;
constexpr DWORD MIXER_OBJECTF_TYPEMASK = 0xF0000000u;

constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u;
constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x1;

// What this stand-in's mixer calls its line and control.
constexpr DWORD kSpeakersLineId = 0xFFFF0000u;
constexpr DWORD kMasterVolumeControlId = 1;

struct MIXERLINEA {
  DWORD cbStruct;
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  char szShortName[16];
  char szName[64];
  struct {
    DWORD dwType;
    DWORD dwDeviceID;
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    char szPname[32];
  } Target;
};

struct MIXERCONTROLA {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  char szShortName[16];
  char szName[64];
  struct {
    DWORD dwMinimum;  // read as LONG lMinimum/lMaximum for signed controls
    DWORD dwMaximum;
    DWORD dwReserved[4];
  } Bounds;
  union {
    DWORD cSteps;
    DWORD cbCustomData;
    DWORD dwReserved[6];
  } Metrics;
};

struct MIXERLINECONTROLSA {
  DWORD cbStruct;
  DWORD dwLineID;
  union {
    DWORD dwControlID;
    DWORD dwControlType;
  };
  DWORD cControls;
  DWORD cbmxctrl;
  MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  union {
    void* hwndOwner;
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  void* paDetails;
};

struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};

MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);

// The seam behind the four calls. The default backend is the ALSA one; tests install
// their own (see win/scripted_mixer.h). The backend is not owned; pass nullptr to go back
// to ALSA.
class MixerBackend {
 public:
  virtual ~MixerBackend() = default;
  virtual MMRESULT GetLineInfo(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) = 0;
  virtual MMRESULT GetLineControls(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) = 0;
  virtual MMRESULT GetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) = 0;
  virtual MMRESULT SetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) = 0;
};

void SetMixerBackend(MixerBackend* backend);
MixerBackend& CurrentMixerBackend();

// The ALSA backend's linear mapping between 0..65535 and a playback range [min, max],
// rounding to nearest; values outside are clamped.
long VolumeToRaw(DWORD volume, long min, long max);
DWORD RawToVolume(long raw, long min, long max);

}  // namespace win
