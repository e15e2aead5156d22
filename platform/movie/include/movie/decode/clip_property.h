#pragma once
// Clip property indices as GetProperty and SetProperty number them (the index is a float on the
// stack; scripts also name the properties "_x" and so on).
namespace movie::prop {

enum Index : int {
  X = 0,              // _x
  Y = 1,              // _y
  XScale = 2,         // _xscale
  YScale = 3,         // _yscale
  CurrentFrame = 4,   // _currentframe
  TotalFrames = 5,    // _totalframes
  Alpha = 6,          // _alpha
  Visible = 7,        // _visible
  Width = 8,          // _width
  Height = 9,         // _height
  Rotation = 10,      // _rotation
  Target = 11,        // _target
  FramesLoaded = 12,  // _framesloaded
  Name = 13,          // _name
  DropTarget = 14,    // _droptarget
  Url = 15,           // _url
  HighQuality = 16,   // _highquality
  FocusRect = 17,     // _focusrect
  SoundBufTime = 18,  // _soundbuftime
  Quality = 19,       // _quality
  XMouse = 20,        // _xmouse
  YMouse = 21,        // _ymouse
  Count = 22,
};

// The names scripts give them ("_x" ...), by index; scripts match them without regard to case.
inline constexpr const char* kNames[Count] = {
    "_x",          "_y",     "_xscale",      "_yscale",    "_currentframe", "_totalframes",  "_alpha",
    "_visible",    "_width", "_height",      "_rotation",  "_target",       "_framesloaded", "_name",
    "_droptarget", "_url",   "_highquality", "_focusrect", "_soundbuftime", "_quality",      "_xmouse",
    "_ymouse"};

}  // namespace movie::prop
