#pragma once
// DefineButton / DefineButton2 with their DefineButtonCxform and DefineButtonSound, as a typed
// record.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "movie/effects.h"
#include "movie/library.h"
#include "movie/types.h"

namespace movie {

struct ButtonRecord {
  enum : std::uint8_t { kUp = 1, kOver = 2, kDown = 4, kHit = 8 };
  std::uint8_t states = 0;
  std::uint16_t characterId = 0;
  std::uint16_t depth = 0;
  Matrix matrix;
  ColorTransform cxform;
  FilterList filters;
  BlendMode blendMode = BlendMode::Normal;
};

// Condition bits of BUTTONCONDACTION (little-endian word); key code in bits 9-15.
enum ButtonCondition : std::uint16_t {
  kIdleToOverUp = 0x0001,
  kOverUpToIdle = 0x0002,
  kOverUpToOverDown = 0x0004,
  kOverDownToOverUp = 0x0008,
  kOverDownToOutDown = 0x0010,
  kOutDownToOverDown = 0x0020,
  kOutDownToIdle = 0x0040,
  kIdleToOverDown = 0x0080,
  kOverDownToIdle = 0x0100,
};

struct ButtonAction {
  std::uint16_t conditions = 0;
  std::uint8_t keyCode = 0;
  std::span<const std::uint8_t> actions;
};

struct ButtonSound {
  const TagRef* sound = nullptr;  // DefineSound; null: none
  std::span<const std::uint8_t> info;
};

struct ButtonDef {
  bool trackAsMenu = false;
  std::vector<ButtonRecord> records;  // file order
  std::vector<ButtonAction> actions;
  // OverUpToIdle, IdleToOverUp, OverUpToOverDown, OverDownToOverUp.
  std::array<ButtonSound, 4> sounds;
};

ButtonDef readButton(const TagRef& tag, const CharacterLibrary& library);

}  // namespace movie
