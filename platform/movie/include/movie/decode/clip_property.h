#pragma once
// Clip property indices as GetProperty and SetProperty number them (the index is a float on the
// stack; scripts also name the properties "_x" and so on).
namespace movie::prop {

enum Index : int {
  X = 0,
  Y = 1,
  XScale = 2,
  YScale = 3,
  CurrentFrame = 4,
  TotalFrames = 5,
  Alpha = 6,
  Visible = 7,
  Width = 8,
  Height = 9,
  Rotation = 10,
  Target = 11,
  FramesLoaded = 12,
  Name = 13,
  DropTarget = 14,
  Url = 15,
  HighQuality = 16,
  FocusRect = 17,
  SoundBufTime = 18,
  Quality = 19,
  XMouse = 20,
  YMouse = 21,
  Count = 22,
};

}  // namespace movie::prop
