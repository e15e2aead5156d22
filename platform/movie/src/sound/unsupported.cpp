/*
 * Tells callers whether a sound codec has no decoder here, logging the first such case.
 */
#include <QtGlobal>
#include <atomic>

#include "movie/sound/codecs.h"

namespace movie::sound {

bool reportIfUnsupported(unsigned codec) {
  static std::atomic<bool> otherReported{false};
  const char* name = nullptr;
  std::atomic<bool>* flag = nullptr;
  switch (codec) {
    case kPcmNative:
    case kAdpcm:
    case kMp3:
    case kPcmLittle:
      return false;
    case kNelly16k:
    case kNelly8k:
    case kNelly:
    case kSpeex:
      return false;  // through libavcodec
    default:
      name = "unknown";
      flag = &otherReported;
      break;
  }
  // exchange() returns the old value, so one caller logs even across threads; a different unknown
  // codec met later stays quiet.
  if (!flag->exchange(true))
    qWarning("Sound: the %s codec (format %u) is not supported; such sounds stay silent", name, codec);
  return true;
}

}  // namespace movie::sound
