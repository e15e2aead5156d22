// Feeds arbitrary bytes to the decoder, touches every span it hands out (so that a span pointing
// outside the decoded bytes shows up under AddressSanitizer) and reads every tag into its typed
// record, as the renderer and the runtime do.
#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/decode/bitmap_records.h"
#include "movie/decode/button.h"
#include "movie/decode/control_records.h"
#include "movie/decode/decoder.h"
#include "movie/decode/edit_text.h"
#include "movie/decode/shape_records.h"
#include "movie/decode/sound_records.h"
#include "movie/decode/tag_codes.h"
#include "movie/decode/text_records.h"
#include "movie/reader.h"

namespace {

volatile std::uint8_t sink;

void touch(std::span<const std::uint8_t> s) {
  std::uint8_t x = 0;
  for (auto b : s) x ^= b;
  sink = x;
}

// Reads a few records from a body the way consumers do, to exercise the reader on junk.
void probe(std::span<const std::uint8_t> body) {
  movie::Reader r(body);
  r.u16();
  r.rect();
  r.matrix();
  r.cxform(true);
  r.cstring();
  r.encodedU32();
  r.sb(17);
  r.fb(31);
  r.bytes(r.remaining());
}

// The typed records of a character, with the spans they hold touched.
void records(const movie::TagRef& tag, const movie::Definition& def) {
  if (auto s = movie::readShape(tag)) sink = static_cast<std::uint8_t>(s->shape.events.size());
  if (auto m = movie::readMorph(tag)) sink = static_cast<std::uint8_t>(m->end.size());
  if (auto f = movie::readFont(tag, nullptr)) {
    for (const auto& glyph : f->glyphs)
      sink = static_cast<std::uint8_t>(movie::readGlyphShape(glyph).events.size());
  }
  movie::StaticTextReader text(tag);
  for (movie::TextRecordRun run; text.next(run);) sink = static_cast<std::uint8_t>(run.glyphs.size());
  if (auto e = movie::readEditText(tag)) sink = static_cast<std::uint8_t>(e->variable.size());
  if (auto b = movie::readBitmap(tag)) {
    touch(b->image);
    touch(b->alpha);
    touch(b->pixels);
  }
  if (tag.code == movie::tag::DefineSound)
    if (auto s = movie::readDefineSound(tag.body)) {
      touch(s->data);
      if (auto mp3 = movie::readMp3SoundData(s->data)) touch(mp3->frames);
    }
  if (tag.code == movie::tag::DefineButton || tag.code == movie::tag::DefineButton2) {
    const movie::ButtonDef button = movie::readButton(tag, def.library);
    for (const auto& a : button.actions) touch(a.actions);
    for (const auto& s : button.sounds) touch(s.info);
  }
}

void controlRecords(const movie::TagRef& tag, std::uint8_t version) {
  using movie::tag::PlaceObject, movie::tag::PlaceObject2, movie::tag::PlaceObject3;
  if (tag.code == PlaceObject || tag.code == PlaceObject2 || tag.code == PlaceObject3) {
    movie::PlaceRecord p;
    if (movie::readPlace(tag, p))
      for (const auto& a : movie::readClipActions(p.clipActions, version)) touch(a.actions);
  }
  (void)movie::readRemoveDepth(tag);
  if (auto s = movie::readStartSound(tag)) {
    touch(s->info);
    (void)movie::parseSoundInfo(s->info);
  }
  if (tag.code == movie::tag::SoundStreamHead || tag.code == movie::tag::SoundStreamHead2)
    (void)movie::readStreamHead(tag.body);
  if (tag.code == movie::tag::SoundStreamBlock)
    if (auto b = movie::readMp3StreamBlock(tag.body)) touch(b->data.frames);
  (void)movie::readBackgroundColor(tag);
}

void walk(const movie::Timeline& t, std::uint8_t version) {
  for (const auto& f : t.frames) {
    for (const auto& tag : f.tags) {
      touch(tag.body);
      controlRecords(tag, version);
    }
    for (const auto& tag : f.actions) touch(tag.body);
    for (const auto& tag : f.initActions) touch(tag.body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  (void)movie::readHeader(file);
  movie::DecodeLimits limits;
  limits.maxDecodedBytes = std::size_t{4} << 20;  // keep each run fast; the logic is the same
  const auto result = movie::decode(file, limits);
  if (!result.movie) return 0;
  const auto& def = *result.movie;
  for (const auto& tag : def.topLevelTags()) touch(tag.body);
  for (const auto& [id, tag] : def.library.characters) {
    touch(tag.body);
    probe(tag.body);
    records(tag, def);
  }
  for (const auto& [id, list] : def.library.attachments)
    for (const auto& tag : list) {
      touch(tag.body);
      (void)movie::readScalingGrid(tag);
    }
  touch(def.library.jpegTables);
  walk(def.root, def.header.version);
  for (const auto& [id, t] : def.sprites) walk(t, def.header.version);
  return 0;
}
