#pragma once
// Button definitions come from the decoder; the runtime names them here as it always has.
#include "movie/decode/button.h"

namespace movie::rt {

using movie::ButtonAction;
using movie::ButtonDef;
using movie::ButtonRecord;
using movie::ButtonSound;
using movie::readButton;
using ButtonCondition = movie::ButtonCondition;
using movie::kIdleToOverDown;
using movie::kIdleToOverUp;
using movie::kOutDownToIdle;
using movie::kOutDownToOverDown;
using movie::kOverDownToIdle;
using movie::kOverDownToOutDown;
using movie::kOverDownToOverUp;
using movie::kOverUpToIdle;
using movie::kOverUpToOverDown;

}  // namespace movie::rt
