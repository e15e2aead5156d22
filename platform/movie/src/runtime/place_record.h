#pragma once
// The place records come from the decoder; the runtime names them here as it always has.
#include "movie/decode/control_records.h"

namespace movie::rt {

using movie::ClipAction;
using movie::kButtonLikeEvents;
using movie::kEventConstruct;
using movie::kEventData;
using movie::kEventDragOut;
using movie::kEventDragOver;
using movie::kEventEnterFrame;
using movie::kEventInitialize;
using movie::kEventKeyDown;
using movie::kEventKeyPress;
using movie::kEventKeyUp;
using movie::kEventLoad;
using movie::kEventMouseDown;
using movie::kEventMouseMove;
using movie::kEventMouseUp;
using movie::kEventPress;
using movie::kEventRelease;
using movie::kEventReleaseOutside;
using movie::kEventRollOut;
using movie::kEventRollOver;
using movie::kEventUnload;
using movie::PlaceRecord;
using movie::readClipActions;
using movie::readPlace;
using ClipEvent = movie::ClipEvent;

}  // namespace movie::rt
