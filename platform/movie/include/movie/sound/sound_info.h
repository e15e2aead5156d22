#pragma once
// SOUNDINFO, as the decoder reads it, under the sound code's names.
#include "movie/decode/sound_records.h"

namespace movie::sound {

using movie::EnvelopePoint;
using movie::parseSoundInfo;
using movie::SoundInfo;

}  // namespace movie::sound
