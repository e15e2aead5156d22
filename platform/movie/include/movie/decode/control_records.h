#pragma once
// The control tags of a timeline as typed records: PlaceObject 1..3 (with the clip actions they
// carry), RemoveObject 1 and 2, StartSound 1 and 2, DoInitAction, SetBackgroundColor.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "movie/effects.h"
#include "movie/library.h"
#include "movie/types.h"

namespace movie {

struct PlaceRecord {
  bool move = false;  // modify or replace what is at the depth
  bool hasCharacter = false;
  std::uint16_t depth = 0;
  std::uint16_t characterId = 0;
  std::optional<Matrix> matrix;
  std::optional<ColorTransform> cxform;
  std::optional<std::uint16_t> ratio;
  std::optional<std::string> name;
  std::optional<std::uint16_t> clipDepth;
  std::optional<bool> visible;
  std::optional<FilterList> filters;
  std::optional<BlendMode> blendMode;
  std::optional<bool> cacheAsBitmap;
  std::span<const std::uint8_t> clipActions;  // the CLIPACTIONS record, when present
};

// Reads a PlaceObject, PlaceObject2 or PlaceObject3. False for a record too short to place
// anything.
bool readPlace(const TagRef& tag, PlaceRecord& out);

// Clip event bits as CLIPEVENTFLAGS reads them (little-endian).
enum ClipEvent : std::uint32_t {
  kEventLoad = 0x1,
  kEventEnterFrame = 0x2,
  kEventUnload = 0x4,
  kEventMouseMove = 0x8,
  kEventMouseDown = 0x10,
  kEventMouseUp = 0x20,
  kEventKeyDown = 0x40,
  kEventKeyUp = 0x80,
  kEventData = 0x100,
  kEventInitialize = 0x200,
  kEventPress = 0x400,
  kEventRelease = 0x800,
  kEventReleaseOutside = 0x1000,
  kEventRollOver = 0x2000,
  kEventRollOut = 0x4000,
  kEventDragOver = 0x8000,
  kEventDragOut = 0x10000,
  kEventKeyPress = 0x20000,
  kEventConstruct = 0x40000,
};
constexpr std::uint32_t kButtonLikeEvents = kEventPress | kEventRelease | kEventReleaseOutside |
                                            kEventRollOver | kEventRollOut | kEventDragOver | kEventDragOut;

struct ClipAction {
  std::uint32_t events = 0;
  std::uint8_t keyCode = 0;
  std::span<const std::uint8_t> actions;
};

std::vector<ClipAction> readClipActions(std::span<const std::uint8_t> record, std::uint8_t version);

// RemoveObject or RemoveObject2: the depth to empty; null when the body is too short.
std::optional<std::uint16_t> readRemoveDepth(const TagRef& tag);

// StartSound names its sound by id, StartSound2 by class name; `info` is the SOUNDINFO.
struct StartSoundRecord {
  std::uint16_t soundId = 0;  // StartSound
  std::string className;      // StartSound2
  std::span<const std::uint8_t> info;
};
std::optional<StartSoundRecord> readStartSound(const TagRef& tag);

// DoInitAction: the sprite whose actions these are, and the ACTIONRECORDs.
struct InitActionRecord {
  std::uint16_t spriteId = 0;
  std::span<const std::uint8_t> actions;
};
std::optional<InitActionRecord> readInitAction(const TagRef& tag);

// SetBackgroundColor; null when the body is too short.
std::optional<Rgba> readBackgroundColor(const TagRef& tag);

}  // namespace movie
