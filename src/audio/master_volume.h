#pragma once
// The master volume: the volume control of the mixer's speakers destination line, read and
// written as one value for all channels, 0 (silent) to 65535 (full).

#include "win/types.h"

// The identifier of the master volume control, looked up anew on every call; 34 when the
// speakers line or its volume control cannot be found.
win::DWORD FindVolumeControl();

// The master volume, or 0 when it cannot be read.
win::DWORD GetMasterVolume();

// Sets the master volume; 1 on success, 0 on failure (nothing is written when the current
// value cannot be read first).
int SetMasterVolume(win::DWORD volume);
