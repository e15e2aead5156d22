#pragma once
// The place records come from the decoder; the runtime names them here as it always has.
#include "movie/decode/control_records.h"

namespace movie::rt {

using movie::ClipAction;
using movie::PlaceRecord;
using movie::readClipActions;
using movie::readPlace;
using movie::kButtonLikeEvents;
using movie::kEventLoad;
using movie::kEventEnterFrame;
using movie::kEventUnload;
using movie::kEventMouseMove;
using movie::kEventMouseDown;
using movie::kEventMouseUp;
using movie::kEventKeyDown;
using movie::kEventKeyUp;
using movie::kEventData;
using movie::kEventInitialize;
using movie::kEventPress;
using movie::kEventRelease;
using movie::kEventReleaseOutside;
using movie::kEventRollOver;
using movie::kEventRollOut;
using movie::kEventDragOver;
using movie::kEventDragOut;
using movie::kEventKeyPress;
using movie::kEventConstruct;
using ClipEvent = movie::ClipEvent;

}  // namespace movie::rt
