// flash.media sounds: a Sound subclass that SymbolClass binds to a DefineSound, or a Sound
// that loaded an MP3 file, plays through the player's sound path. Each play is a
// SoundChannel of its own: its stop() and soundTransform reach its sound only, its position
// and SOUND_COMPLETE run on the movie's clock. SoundMixer.stopAll silences all.
#include <cmath>

#include "../script_host.h"
#include "display.h"
#include "library.h"
#include "media.h"

namespace movie::avm2 {
using namespace lib;

namespace {
using namespace media;

// SoundChannel's class, set by installMedia(); soundPlay() creates each channel from it, so
// installation has to come before the first play().
Class* gChannel = nullptr;
Class* gTransform = nullptr;

// The character SymbolClass gives the object's class or the nearest base that has one.
int symbolOf(Vm& vm, const Class* c) {
  // The walk starts at the object's own class, so the nearest binding wins; a subclass without a
  // symbol of its own takes its base's.
  for (; c; c = c->base) {
    // Names are compared in dotted form: package "audio" and class "Hit" give "audio.Hit", while a
    // class in no package is just "Hit".
    const QString dotted = c->package.isEmpty() ? c->name : c->package + u'.' + c->name;
    for (const auto& [id, name] : vm.symbolClasses)
      if (name == dotted) return id;
  }
  // A negative value marks "no symbol", because callers accept any id from 0 up.
  return -1;
}

// ---- MP3 files -----------------------------------------------------------------------

struct Mp3 {
  // Offsets into the file: begin is the first accepted frame and end is one past the last whole
  // one, so defineSoundOf() can copy the range as it stands.
  std::size_t begin = 0, end = 0;  // the frames, tags left out
  // Summed frame by frame; divided by the rate it gives the length, so 441000 samples at 44100 Hz
  // are 10000 ms.
  std::uint64_t samples = 0;       // per channel
  // Taken from the first frame. It is not 0 in a result of scanMp3(), which matters because
  // soundArrived() divides by it.
  int rate = 0;
  bool stereo = false;
  std::map<QString, QString> id3;
};

// The text frames of an ID3v2.3 or 2.4 tag that ID3Info names (`tag`: the tag's body).
void readId3v2(std::span<const std::uint8_t> tag, int version, std::map<QString, QString>& out) {
  // Frame ids paired with property names. TYER and TDRC both fill "year"; should a tag carry both,
  // the later frame overwrites the earlier.
  static const std::pair<const char*, const char*> kNames[] = {
      {"TIT2", "songName"}, {"TPE1", "artist"}, {"TALB", "album"}, {"TYER", "year"},
      {"TDRC", "year"},     {"TRCK", "track"},  {"TCON", "genre"}};
  std::size_t at = 0;
  // A whole ten-byte frame header must fit, and a zero where an id should start means the padding
  // has been reached.
  while (at + 10 <= tag.size() && tag[at] != 0) {
    const std::uint8_t* h = tag.data() + at;
    // Version 2.4 stores seven bits per size byte, 2.3 a plain big-endian number. The bytes 0, 0,
    // 2, 1 mean 257 in the first and 513 in the second.
    const std::size_t size =
        version == 4 ? (std::size_t(h[4] & 0x7F) << 21 | std::size_t(h[5] & 0x7F) << 14 |
                        std::size_t(h[6] & 0x7F) << 7 | (h[7] & 0x7F))
                     : (std::size_t(h[4]) << 24 | std::size_t(h[5]) << 16 | std::size_t(h[6]) << 8 | h[7]);
    // Written as a subtraction so that a huge size cannot overflow the sum; the loop condition
    // already ensures that at + 10 does not pass the tag's end.
    if (size > tag.size() - at - 10) break;
    const std::string id(reinterpret_cast<const char*>(h), 4);
    const auto* body = h + 10;
    for (const auto& [frame, name] : kNames) {
      if (id != frame || size < 2 || (h[9] & 0x0F) != 0) continue;  // compressed, encrypted: left out
      const char* text = reinterpret_cast<const char*>(body + 1);
      const qsizetype n = qsizetype(size - 1);
      QString value;
      // The body's first byte names the text encoding, which is why the text starts at body + 1
      // and is one byte shorter than the frame.
      switch (body[0]) {
        case 0:
          value = QString::fromLatin1(text, n);
          break;
        case 3:
          value = QString::fromUtf8(text, n);
          break;
        default: {  // UTF-16, with a byte order mark (1) or big-endian (2)
          bool little = false;
          std::size_t skip = 0;
          // The mark FF FE means little-endian and any other pair is read as big-endian. The two
          // bytes are skipped, so they do not become a character.
          if (body[0] == 1 && n >= 2) {
            little = std::uint8_t(text[0]) == 0xFF;
            skip = 2;
          }
          // Goes by pairs and drops an odd last byte. After the mark FF FE, the bytes 41 00
          // combine to 0x0041, the letter A.
          for (std::size_t i = skip; i + 1 < std::size_t(n); i += 2) {
            const auto a = std::uint8_t(text[i]), c = std::uint8_t(text[i + 1]);
            value += QChar(char16_t(little ? (c << 8 | a) : (a << 8 | c)));
          }
        }
      }
      // Text frames may end in a null or hold several values parted by nulls; only the part before
      // the first null is kept.
      out[str(name)] = value.section(QChar(0), 0, 0);
    }
    at += 10 + size;
  }
}

// Walks the frame headers (MPEG 1, 2 and 2.5 layer III), after an ID3v2 tag if there is one.
std::optional<Mp3> scanMp3(const std::vector<std::uint8_t>& b) {
  // Row 0 is MPEG 1, row 1 is MPEG 2 and 2.5, in kbit/s. Indexes 0 and 15 have no usable rate, and
  // the header test rejects them before the lookup.
  static constexpr int kBitrates[2][16] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  // Indexed by the header's raw version bits: 0 is MPEG 2.5, 1 is reserved, 2 is MPEG 2 and 3 is
  // MPEG 1. The reserved row is never divided by, as such headers are rejected first.
  static constexpr int kRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  Mp3 m;
  std::size_t at = 0;
  std::map<QString, QString> v2;
  if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
    // The stored size leaves out the tag's own ten-byte header. The jump is made even when the tag
    // is not read, so that its contents, such as a picture, are not searched for frames.
    at = 10 + (std::size_t(b[6] & 0x7F) << 21 | std::size_t(b[7] & 0x7F) << 14 |
               std::size_t(b[8] & 0x7F) << 7 | (b[9] & 0x7F));
    // Unsynchronised or extended headers are left unread.
    if ((b[3] == 3 || b[3] == 4) && (b[5] & 0xC0) == 0 && at <= b.size())
      readId3v2(std::span(b).subspan(10, at - 10), b[3], v2);
  }
  std::size_t end = b.size();
  // An ID3v1 tag is the file's last 128 bytes. Moving end in front of it keeps the frame walk out
  // of the tag.
  if (end >= 128 && b[end - 128] == 'T' && b[end - 127] == 'A' && b[end - 126] == 'G') {
    // Fields have a fixed width and need not end in a null, so strnlen() stops at the field's
    // edge; trimming removes padding spaces.
    auto field = [&](std::size_t off, std::size_t len) {
      const char* p = reinterpret_cast<const char*>(b.data() + end - 128 + off);
      return QString::fromLatin1(p, qsizetype(strnlen(p, len))).trimmed();
    };
    m.id3[QStringLiteral("songName")] = field(3, 30);
    m.id3[QStringLiteral("artist")] = field(33, 30);
    m.id3[QStringLiteral("album")] = field(63, 30);
    m.id3[QStringLiteral("year")] = field(93, 4);
    m.id3[QStringLiteral("comment")] = field(97, 30);
    end -= 128;
  }
  for (auto& [k, v] : v2) m.id3[k] = v;  // over ID3v1's, which is cut to 30 characters
  std::size_t frames = 0, skipped = 0;
  while (at + 4 <= end) {
    const std::uint8_t* h = b.data() + at;
    // Bit fields of the header: version, layer (1 stands for layer III), bitrate index and sample
    // rate index.
    const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3, bi = h[2] >> 4, si = (h[2] >> 2) & 3;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || version == 1 || layer != 1 || bi == 0 || bi == 15 ||
        si == 3) {
      // Junk between frames: look on, a little way only.
      if (frames > 0 || ++skipped > 65536) break;
      ++at;
      continue;
    }
    const int rate = kRates[version][si];
    const int kbps = kBitrates[version == 3 ? 0 : 1][bi];
    // A frame's bytes follow from its samples: 1152 / 8 = 144 for MPEG 1, 576 / 8 = 72 otherwise.
    // At 128 kbit/s and 44100 Hz, 18432000 / 44100 rounds down to 417, or 418 when the padding bit
    // is set.
    const std::size_t len = std::size_t((version == 3 ? 144 : 72) * kbps * 1000 / rate + ((h[2] >> 1) & 1));
    // A last frame cut off by the end of the data is neither counted nor copied.
    if (len < 4 || at + len > end) break;
    // The first frame speaks for the whole file: later frames may differ in rate or channels
    // without changing these fields.
    if (frames == 0) {
      m.begin = at;
      m.rate = rate;
      m.stereo = (h[3] >> 6) != 3;
    }
    // An encoder's Xing or Info frame at the start holds no sound.
    const std::size_t side = version == 3 ? ((h[3] >> 6) == 3 ? 17 : 32) : ((h[3] >> 6) == 3 ? 9 : 17);
    const bool info =
        frames == 0 && len >= 4 + side + 4 &&
        (std::equal(h + 4 + side, h + 8 + side, "Xing") || std::equal(h + 4 + side, h + 8 + side, "Info"));
    if (!info) m.samples += version == 3 ? 1152 : 576;
    ++frames;
    at += len;
  }
  // Without a single frame the file is no MP3, which soundArrived() reports as an unknown type.
  if (frames == 0) return std::nullopt;
  m.end = at;
  return m;
}

// A DefineSound body (character id 0) holding the file's frames, as the sink plays sounds.
std::shared_ptr<const std::vector<std::uint8_t>> defineSoundOf(const std::vector<std::uint8_t>& file,
                                                               const Mp3& m) {
  // DefineSound has only a two-bit rate code, so nearby rates share one: 32000 to 48000 Hz give 3,
  // 16000 to 24000 give 2, and lower ones 1.
  const int code = m.rate >= 32000 ? 3 : m.rate >= 16000 ? 2 : 1;
  // The sample count field has 32 bits; a longer count is held at the maximum instead of wrapping
  // to a small one.
  const std::uint32_t samples = std::uint32_t(std::min<std::uint64_t>(m.samples, 0xFFFFFFFFu));
  // Nine bytes precede the frames: two of id, one of format flags, four of sample count and two of
  // SeekSamples. The vector starts zeroed, so the id and SeekSamples need no writing.
  auto out = std::make_shared<std::vector<std::uint8_t>>(9 + (m.end - m.begin));
  auto& o = *out;
  // Id 0, MP3 (2) at the rate code, 16-bit, mono or stereo; the sample count; SeekSamples 0.
  o[2] = std::uint8_t(2 << 4 | code << 2 | 1 << 1 | (m.stereo ? 1 : 0));
  // Low byte first, as SWF stores its numbers.
  for (int i = 0; i < 4; ++i) o[std::size_t(3 + i)] = std::uint8_t(samples >> (8 * i));
  std::copy(file.begin() + std::ptrdiff_t(m.begin), file.begin() + std::ptrdiff_t(m.end), o.begin() + 9);
  return out;
}

using Loaded = LoadedSound;
// Finds the file a Sound has loaded, or null. The result points into the state's list, so it must
// not be held across a change to that list.
const Loaded* loadedOf(Vm& vm, const ObjRef& o) {
  for (const Loaded& l : state(vm).sounds)
    if (l.sound.lock() == o) return &l;
  return nullptr;
}

// ---- Sound ---------------------------------------------------------------------------

void follow(Vm& vm, const ObjRef& channel, std::uintptr_t owner, double lengthMs, double start, int loops);

// Ends a load, with no bytes meaning failure. On success it sends progress, stores the playable
// body and length, starts the plays that waited, then sends id3 (if there are tags) and complete.
void soundArrived(Vm& vm, const ObjRef& sound, const std::string& url,
                  std::optional<std::vector<std::uint8_t>>& bytes) {
  sound->dyn.set(QStringLiteral("__loading"), Value::boolean(false));
  // After a failed load the waiting plays have nothing to play, so they are dropped; after a good
  // one they stay for the loop further down.
  std::erase_if(state(vm).pending, [&](const PendingPlay& p) { return !bytes && p.sound.lock() == sound; });
  if (!bytes) {
    send(vm, sound,
         event(vm, QStringLiteral("flash.events.IOErrorEvent"), QStringLiteral("ioError"),
               {{"text", Value::string(QStringLiteral("Error #2032: Stream Error. URL: ") +
                                       QString::fromStdString(url.substr(0, 500)))},
                {"errorID", Value::integer(2032)}}));
    return;
  }
  const double n = double(bytes->size());
  sound->dyn.set(QStringLiteral("bytesLoaded"), Value::number(n));
  sound->dyn.set(QStringLiteral("bytesTotal"), Value::number(n));
  send(vm, sound,
       event(vm, QStringLiteral("flash.events.ProgressEvent"), QStringLiteral("progress"),
             {{"bytesLoaded", Value::number(n)}, {"bytesTotal", Value::number(n)}}));
  const auto mp3 = scanMp3(*bytes);
  if (!mp3) {
    std::erase_if(state(vm).pending, [&](const PendingPlay& p) { return p.sound.lock() == sound; });
    send(vm, sound,
         event(vm, QStringLiteral("flash.events.IOErrorEvent"), QStringLiteral("ioError"),
               {{"text", Value::string(QStringLiteral("Error #2124: Loaded file is an unknown type."))},
                {"errorID", Value::integer(2124)}}));
    return;
  }
  auto& all = state(vm).sounds;
  // Replaces what this Sound had loaded before, and in the same pass frees the bodies of Sounds
  // that no longer exist.
  std::erase_if(all, [&](const Loaded& l) { return l.sound.expired() || l.sound.lock() == sound; });
  const double ms = double(mp3->samples) * 1000.0 / mp3->rate;
  all.push_back({sound, defineSoundOf(*bytes, *mp3), ms});
  sound->dyn.set(QStringLiteral("length"), Value::number(ms));
  // What play() asked for while the file was on its way starts now.
  auto& pending = state(vm).pending;
  std::vector<PendingPlay> now;
  // Takes this sound's waiting plays out in the order they were made, and discards those whose
  // Sound is gone.
  std::erase_if(pending, [&](const PendingPlay& p) {
    if (p.sound.lock() != sound) return p.sound.expired();
    now.push_back(p);
    return true;
  });
  const LoadedSound& kept = all.back();
  for (const PendingPlay& p : now) {
    // stop() on a channel that was still waiting leaves this mark, so its sound must not start
    // now.
    if (p.channel->dyn.find(QStringLiteral("__stopped"))) continue;
    vm.host.playLoadedSound(p.owner, kept.body, p.loops, p.startMs);
    follow(vm, p.channel, p.owner, ms, p.startMs, p.loops);
  }
  if (!mp3->id3.empty()) {
    auto info = vm.newPlain();
    for (const auto& [k, v] : mp3->id3) info->dyn.set(k, Value::string(v));
    sound->dyn.set(QStringLiteral("id3"), Value::object(info));
    send(vm, sound, event(vm, QStringLiteral("flash.events.Event"), QStringLiteral("id3")));
  }
  // Sent last, so a handler already finds length and id3 filled in.
  send(vm, sound, event(vm, QStringLiteral("flash.events.Event"), QStringLiteral("complete")));
}

// Starts a fetch and returns at once. Results arrive through soundArrived(), while open, or the
// error of a fetch that could not start, waits in later(), so listeners added right after load()
// still hear it.
Value soundLoad(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  const Request r = request(vm, arg(a, 0));
  if (r.url.empty())
    vm.throwError(QStringLiteral("TypeError"), QStringLiteral("Parameter url must be non-null."), 2007);
  const ObjRef sound = self.o;
  const std::string full = vm.host.resolveUrl(r.url);
  sound->dyn.set(QStringLiteral("url"), Value::string(QString::fromStdString(full)));
  // Lets soundPlay() queue a play instead of returning null while the file is on its way;
  // soundArrived() clears it.
  sound->dyn.set(QStringLiteral("__loading"), Value::boolean(true));
  ObjRef keep = sound;  // kept till its events are out, though the script let go of it
  Vm* v = &vm;
  const bool started =
      vm.host.fetch(r.url, r.post, r.body, [v, keep, full](std::optional<std::vector<std::uint8_t>>& bytes) {
        if (auto s = keep) guarded(*v, [&] { soundArrived(*v, s, full, bytes); });
      });
  later(vm, [v, keep, started, full] {
    auto s = keep;
    if (!s) return;
    if (started) {
      send(*v, s, event(*v, QStringLiteral("flash.events.Event"), QStringLiteral("open")));
    } else {
      // A fetch that did not start is treated as one that failed, with the same ioError and the
      // same clearing of waiting plays.
      std::optional<std::vector<std::uint8_t>> none;
      soundArrived(*v, s, full, none);
    }
  });
  return Value();
}

Value soundInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  self.o->dyn.set(QStringLiteral("bytesLoaded"), Value::integer(0));
  self.o->dyn.set(QStringLiteral("bytesTotal"), Value::integer(0));
  self.o->dyn.set(QStringLiteral("isBuffering"), Value::boolean(false));
  // A Sound bound to a symbol knows its length from the start; any other begins at 0 until a file
  // arrives.
  if (!self.o->dyn.find(QStringLiteral("length"))) {
    const int id = symbolOf(vm, self.o->cls);
    self.o->dyn.set(QStringLiteral("length"),
                    Value::number(id >= 0 ? vm.host.embeddedSoundMs(std::uint16_t(id)) : 0.0));
  }
  if (!arg(a, 0).isNullish()) soundLoad(vm, self, a);
  return Value();
}

// Levels of a SoundTransform: volume, then pan taking from the other side.
void levels(Vm& vm, const Value& t, double& left, double& right) {
  left = right = 1;
  if (!t.isObject()) return;
  // std::clamp() lets NaN through, so the volume is tested again below, where a NaN becomes
  // silence.
  const double vol = std::clamp(vm.toNumber(vm.get(t, QStringLiteral("volume"))), 0.0, 1.0);
  double pan = vm.toNumber(vm.get(t, QStringLiteral("pan")));
  pan = std::isfinite(pan) ? std::clamp(pan, -1.0, 1.0) : 0.0;
  // Pan only lowers the opposite side. Volume 0.8 with pan 0.5 gives left 0.8 * 0.5 = 0.4 and
  // right 0.8.
  left = (std::isfinite(vol) ? vol : 0.0) * (pan > 0 ? 1 - pan : 1);
  right = (std::isfinite(vol) ? vol : 0.0) * (pan < 0 ? 1 + pan : 1);
}

ObjRef newTransform(Vm& vm, double volume, double pan) {
  auto t = vm.newObject(gTransform);
  t->dyn.set(QStringLiteral("volume"), Value::number(volume));
  t->dyn.set(QStringLiteral("pan"), Value::number(pan));
  return t;
}

// Follows a channel whose sound has just started: its position and end on the movie's clock.
void follow(Vm& vm, const ObjRef& channel, std::uintptr_t owner, double lengthMs, double start, int loops) {
  auto& st = state(vm);
  // The levels are set once the sound has started; a channel that waited for its file gets the
  // transform it was given meanwhile.
  if (Value* t = channel->dyn.find(QStringLiteral("__transform")); t && t->isObject()) {
    double l = 1, r = 1;
    levels(vm, *t, l, r);
    vm.host.setSoundLevels(owner, l, r);
  }
  Channel c;
  c.object = channel;
  c.owner = owner;
  c.startedMs = vm.host.clockMs();
  // A start beyond the end is cut to the length, so the first pass lasts 0 ms rather than a
  // negative time.
  c.offsetMs = std::min(start, lengthMs);
  c.lengthMs = lengthMs;
  // Only the first pass is shortened by the start offset. A 1000 ms sound from 300 ms with 3 loops
  // ends after 700 + 2000 = 2700 ms.
  c.endsMs = c.startedMs + (lengthMs - c.offsetMs) + lengthMs * (loops - 1);
  if (st.channels.size() >= 1024) st.channels.erase(st.channels.begin());  // the oldest plays on, unheard of
  st.channels.push_back(c);
}

Value soundPlay(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value::null();
  // A missing, negative or non-finite start means the beginning.
  const double start = std::max(0.0, std::isfinite(vm.toNumber(arg(a, 0))) ? vm.toNumber(arg(a, 0)) : 0.0);
  // Counts the passes, not the repeats: 0, a negative number or no argument play once.
  const int loops = std::clamp(a.size() > 1 ? vm.toInt(a[1]) : 1, 1, 65535);
  auto& st = state(vm);
  const Loaded* loaded = loadedOf(vm, self.o);
  const Value* loading = self.o->dyn.find(QStringLiteral("__loading"));
  // A loaded file is preferred, then a load under way, and only then the embedded symbol; with
  // none of them play() returns null.
  const bool waits = !loaded && loading && vm.toBoolean(*loading);
  const int id = loaded || waits ? -1 : symbolOf(vm, self.o->cls);
  if (!loaded && !waits && id < 0) return Value::null();
  // This number ties the channel to its sound in the host: stopping and levels are addressed by
  // it.
  const std::uintptr_t owner = st.nextOwner++;
  auto channel = vm.newObject(gChannel);
  channel->dyn.set(QStringLiteral("__owner"), Value::number(double(owner)));
  if (arg(a, 2).isObject()) channel->dyn.set(QStringLiteral("__transform"), a[2]);
  if (waits) {
    // The channel is returned to the script now, though its sound starts only in soundArrived().
    if (st.pending.size() < 1024) st.pending.push_back({self.o, channel, owner, loops, start});
  } else if (loaded) {
    vm.host.playLoadedSound(owner, loaded->body, loops, start);
    follow(vm, channel, owner, loaded->lengthMs, start, loops);
  } else {
    // If the host does not start the sound, the script gets null and the channel is not followed.
    if (!vm.host.playOwnedSound(owner, std::uint16_t(id), loops, start)) return Value::null();
    follow(vm, channel, owner, vm.host.embeddedSoundMs(std::uint16_t(id)), start, loops);
  }
  return Value::object(channel);
}

Channel* channelOf(Vm& vm, const Value& self) {
  if (!self.isObject()) return nullptr;
  for (Channel& c : state(vm).channels)
    if (c.object == self.o) return &c;
  return nullptr;
}

std::uintptr_t ownerOf(const Value& self) {
  // Reads back the number soundPlay() stored; 0 means there is none, and callers then leave the
  // host alone.
  Value* o = self.isObject() ? self.o->dyn.find(QStringLiteral("__owner")) : nullptr;
  return o && o->isNumber() ? std::uintptr_t(o->num()) : 0;
}

double positionOf(Vm& vm, const Channel& c) {
  // Held between start and end, so a channel that is due but not yet ticked does not run past its
  // last pass.
  const double played = std::clamp(vm.host.clockMs() - c.startedMs, 0.0, c.endsMs - c.startedMs);
  if (c.lengthMs <= 0) return 0;
  const double first = c.lengthMs - c.offsetMs;
  // The first pass counts on from the offset, later ones from 0. With length 1000 and offset 300,
  // 200 ms played gives 500, and 1200 ms gives (1200 - 700) mod 1000 = 500.
  if (played < first) return c.offsetMs + played;
  return std::fmod(played - first, c.lengthMs);
}

Value channelStop(Vm& vm, const Value& self, Args) {
  // Set even when the channel is not playing yet, since soundArrived() looks for it before
  // starting a waiting play.
  if (self.isObject()) self.o->dyn.set(QStringLiteral("__stopped"), Value::boolean(true));
  if (Channel* c = channelOf(vm, self)) {
    // The position is saved before the entry goes, because it is computed from that entry;
    // channelPosition() then falls back to the saved value.
    self.o->dyn.set(QStringLiteral("__position"), Value::number(positionOf(vm, *c)));
    std::erase_if(state(vm).channels, [&](const Channel& x) { return &x == c; });
  }
  if (const std::uintptr_t owner = ownerOf(self)) vm.host.stopOwnedSound(owner);
  return Value();
}

Value channelPosition(Vm& vm, const Value& self, Args) {
  if (Channel* c = channelOf(vm, self)) return Value::number(positionOf(vm, *c));
  Value* p = self.isObject() ? self.o->dyn.find(QStringLiteral("__position")) : nullptr;
  return p ? *p : Value::integer(0);
}

Value channelGetTransform(Vm& vm, const Value& self, Args) {
  Value* t = self.isObject() ? self.o->dyn.find(QStringLiteral("__transform")) : nullptr;
  // The script gets a fresh object each time, so changing its volume has no effect until it is
  // assigned back to soundTransform.
  if (t && t->isObject())
    return Value::object(newTransform(vm, vm.toNumber(vm.get(*t, QStringLiteral("volume"))),
                                      vm.toNumber(vm.get(*t, QStringLiteral("pan")))));
  return Value::object(newTransform(vm, 1, 0));
}

Value channelSetTransform(Vm& vm, const Value& self, Args a) {
  if (!self.isObject() || !arg(a, 0).isObject()) return Value();
  // A copy: changing the object later changes nothing.
  auto copy = newTransform(vm, vm.toNumber(vm.get(a[0], QStringLiteral("volume"))),
                           vm.toNumber(vm.get(a[0], QStringLiteral("pan"))));
  // Also kept on the channel, for the getter and for follow(), which applies it if the sound has
  // not started yet.
  self.o->dyn.set(QStringLiteral("__transform"), Value::object(copy));
  double l = 1, r = 1;
  levels(vm, Value::object(copy), l, r);
  if (const std::uintptr_t owner = ownerOf(self)) vm.host.setSoundLevels(owner, l, r);
  return Value();
}

Value zero(Vm&, const Value&, Args) { return Value::integer(0); }

Value stopAll(Vm& vm, const Value&, Args) {
  vm.host.stopAllSounds();
  state(vm).channels.clear();  // silenced: no SOUND_COMPLETE comes
  return Value();
}

Value transformInit(Vm& vm, const Value& self, Args a) {
  if (!self.isObject()) return Value();
  // Values are stored as given; the limits on volume and pan are applied in levels() when they are
  // used.
  self.o->dyn.set(QStringLiteral("volume"), Value::number(a.size() > 0 ? vm.toNumber(a[0]) : 1.0));
  self.o->dyn.set(QStringLiteral("pan"), Value::number(a.size() > 1 ? vm.toNumber(a[1]) : 0.0));
  return Value();
}

std::shared_ptr<Method> nativeInit(Class* c, NativeFn fn) {
  auto m = std::make_shared<Method>();
  m->native = fn;
  m->owner = c;
  return m;
}

}  // namespace

void installMedia(Vm& vm) {
  const QString media = QStringLiteral("flash.media");
  Class* sound = vm.defineClass(media, QStringLiteral("Sound"), vm.cEventDispatcher, Kind::Plain, false);
  // The native initialiser sets the starting properties and, given a request, begins loading at
  // once.
  sound->iinit = nativeInit(sound, soundInit);
  vm.defineMethod(sound, QStringLiteral("play"), soundPlay);
  vm.defineMethod(sound, QStringLiteral("load"), soundLoad);
  vm.defineMethod(sound, QStringLiteral("close"), [](Vm&, const Value&, Args) { return Value(); });
  gChannel = vm.defineClass(media, QStringLiteral("SoundChannel"), vm.cEventDispatcher, Kind::Plain, false);
  vm.defineMethod(gChannel, QStringLiteral("stop"), channelStop);
  // position has a getter but no setter, as it is worked out from the clock.
  vm.defineAccessor(gChannel, QStringLiteral("position"), channelPosition, nullptr);
  vm.defineAccessor(gChannel, QStringLiteral("soundTransform"), channelGetTransform, channelSetTransform);
  vm.defineAccessor(gChannel, QStringLiteral("leftPeak"), zero, nullptr);
  vm.defineAccessor(gChannel, QStringLiteral("rightPeak"), zero, nullptr);
  Class* mixer = vm.defineClass(media, QStringLiteral("SoundMixer"), vm.cObject);
  vm.defineMethod(mixer, QStringLiteral("stopAll"), stopAll, true);
  gTransform = vm.defineClass(media, QStringLiteral("SoundTransform"), vm.cObject, Kind::Plain, false);
  gTransform->iinit = nativeInit(gTransform, transformInit);
  vm.defineClass(media, QStringLiteral("ID3Info"), vm.cObject, Kind::Plain, false);
  vm.defineClass(media, QStringLiteral("SoundLoaderContext"), vm.cObject, Kind::Plain, false);
}

// SOUND_COMPLETE for the channels whose sound has ended by the movie's clock.
void tickSounds(Vm& vm) {
  auto& channels = state(vm).channels;
  if (channels.empty()) return;
  const double now = vm.host.clockMs();
  // Ended channels are collected first and told afterwards: a soundComplete handler may call
  // play(), which adds to the very list being filtered here.
  std::vector<ObjRef> ended;
  std::erase_if(channels, [&](const Channel& c) {
    if (now < c.endsMs) return false;
    // A finished channel reports the full length as its position, since its entry is about to go.
    c.object->dyn.set(QStringLiteral("__position"), Value::number(c.lengthMs));
    ended.push_back(c.object);
    return true;
  });
  // Each event has its own guard, so an error thrown in one handler does not keep the others from
  // theirs.
  for (const ObjRef& o : ended)
    guarded(vm, [&] {
      send(vm, o, event(vm, QStringLiteral("flash.events.Event"), QStringLiteral("soundComplete")));
    });
}

}  // namespace movie::avm2
