#pragma once
// NetConnection (the null connection), NetStream over FLV files, and the Video object's
// attachVideo / clear / smoothing for ActionScript 1 and 2.
namespace movie::rt {
class DisplayObject;
}

namespace movie::avm1 {

class Vm;

// A placed video character: its script object gets the Video methods.
void makeVideoObject(Vm& vm, rt::DisplayObject& video);

void installNetStream(Vm& vm);
// Moves every stream on by one frame interval and delivers its events (onStatus,
// onMetaData, onCuePoint) to the script.
void tickNetStreams(Vm& vm, double ms);

}  // namespace movie::avm1
