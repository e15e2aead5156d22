#pragma once
// The dictionary of characters as the decoder hands it to the renderer and the sound code:
// each character's defining tag, undecoded. Heavy characters (shapes, fonts, bitmaps, sounds)
// are read lazily from these bytes, through the decoder's typed records (movie/decode/), by
// whoever draws or plays them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace movie {

struct TagRef {
  std::uint16_t code = 0;              // tag code (DefineShape = 2, ...)
  std::size_t offset = 0;              // offset of the tag body in the decoded file, for error reports
  std::span<const std::uint8_t> body;  // the tag body; for definitions it starts with the id
};

struct CharacterLibrary {
  std::uint8_t version = 0;  // SWF version: string encoding and format quirks depend on it
  // The first definition of each id wins; one that follows a FreeCharacter of its id is filed
  // under an id the file leaves unused (the decoder renames the references to it).
  std::unordered_map<std::uint16_t, TagRef> characters;
  // Tags that amend a character defined earlier, in file order: DefineFontInfo/2,
  // DefineFontName, DefineFontAlignZones, CSMTextSettings, DefineButtonCxform,
  // DefineButtonSound, DefineScalingGrid.
  std::unordered_map<std::uint16_t, std::vector<TagRef>> attachments;
  std::span<const std::uint8_t> jpegTables;  // JPEGTables body, shared by DefineBits
  // VideoFrame tags by stream id, in file order (root and sprites alike), at most
  // kMaxVideoFramesPerStream per stream; the placing Ratio picks one by its FrameNum.
  static constexpr std::size_t kMaxVideoFramesPerStream = 65536;
  std::unordered_map<std::uint16_t, std::vector<TagRef>> videoFrames;

  const TagRef* find(std::uint16_t id) const {
    auto it = characters.find(id);
    return it == characters.end() ? nullptr : &it->second;
  }
};

}  // namespace movie
