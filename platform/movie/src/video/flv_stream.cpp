/*
 * Plays an FLV while it is still downloading. append() collects the bytes in one buffer and
 * parse() indexes the audio and video tags in it by time, keeping metadata and cue points apart.
 * advance() moves the clock, following the sound's position when the caller gives one; takeAudio()
 * and picture() then deliver what is due at that time. State changes, metadata and cue points are
 * queued as events until takeEvents() collects them. reset() clears everything for a new stream.
 */
#include "movie/video/flv_stream.h"

#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "movie/decode/flv.h"

namespace movie::video {
namespace {

// AMF0, as FLV script tags carry it. Values nested deeper than this are skipped unread.
constexpr int kMaxAmfDepth = 16;

// A cursor over big-endian data with a sticky failure flag: after one short read, later reads
// return zero or empty, so callers may check failed once at the end.
struct Amf {
  std::span<const std::uint8_t> p;
  std::size_t at = 0;
  bool failed = false;
  bool need(std::size_t n) {
    // The position is capped at the size first, so the unsigned subtraction cannot wrap.
    if (failed || p.size() - std::min(at, p.size()) < n) failed = true;
    return !failed;
  }
  std::uint32_t be(int n) {
    if (!need(std::size_t(n))) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[at++];
    return v;
  }
  std::string str(std::size_t len) {
    if (!need(len)) return {};
    std::string s(reinterpret_cast<const char*>(p.data() + at), len);
    at += len;
    return s;
  }
  double number() {
    if (!need(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[at++];
    return std::bit_cast<double>(v);
  }
  // One value; scalars land in `out` when it is given.
  void value(int depth, FlvValue* out) {
    if (depth > kMaxAmfDepth || !need(1)) {
      failed = true;
      return;
    }
    const std::uint8_t type = p[at++];
    switch (type) {
      case 0: {
        const double d = number();
        if (out) *out = d;
        break;
      }
      case 1: {
        const bool b = be(1) != 0;
        if (out) *out = b;
        break;
      }
      case 2: {
        std::string s = str(be(2));
        if (out) *out = std::move(s);
        break;
      }
      case 12: {
        std::string s = str(be(4));
        if (out) *out = std::move(s);
        break;
      }
      case 3:
        // Nested objects are walked with no output, just to move the cursor past them.
        properties(depth + 1, nullptr);
        break;
      case 8:
        // The array's count is read but not relied on; the end marker closes the list.
        be(4);
        properties(depth + 1, nullptr);
        break;
      case 10: {
        const std::uint32_t n = be(4);
        // The count comes from the file and may be huge, so the loop also ends at the first failed
        // read.
        for (std::uint32_t i = 0; i < n && !failed; ++i) value(depth + 1, nullptr);
        break;
      }
      case 11:
        number();
        be(2);
        break;  // date: ms and a time zone
      case 5:
      case 6:
        break;  // null, undefined
      default:
        failed = true;
        break;
    }
  }
  // Name/value pairs up to the object end marker (an empty name, then 9).
  void properties(int depth, FlvObject* out) {
    while (!failed) {
      std::string name = str(be(2));
      if (failed) return;
      // An empty name not followed by 9 is handled as an ordinary property.
      if (name.empty() && need(1) && p[at] == 9) {
        ++at;
        return;
      }
      FlvValue v;
      // This peeks at the type without consuming it: number, boolean, string and long string are
      // kept, other types are only skipped.
      bool scalar = need(1) && (p[at] <= 2 || p[at] == 12);
      value(depth, scalar ? &v : nullptr);
      // Past 256 names nothing more is stored, yet reading goes on so that the cursor still finds
      // the end marker.
      if (out && scalar && !failed && out->size() < 256) (*out)[name] = v;
    }
  }
};

}  // namespace

// Expects a string followed by an object or a counted array. False means the name or the type did
// not fit; damage inside the object still returns true with the properties read so far.
bool readScriptData(std::span<const std::uint8_t> body, std::string& name, FlvObject& object) {
  Amf a{body};
  FlvValue n;
  a.value(0, &n);
  if (a.failed || !std::holds_alternative<std::string>(n)) return false;
  name = std::get<std::string>(n);
  if (!a.need(1)) return false;
  const std::uint8_t type = a.p[a.at++];
  if (type == 8) a.be(4);
  if (type != 3 && type != 8) return false;
  a.properties(1, &object);
  return true;  // what was read before any damage stands
}

namespace {

// Passes downloaded bytes to the stream until the first failure. Once append() refuses the data,
// later bytes and a later failed() are ignored, so the stream is not told twice.
class PlayReceiver final : public StreamReceiver {
 public:
  explicit PlayReceiver(FlvStream& s) : stream_(s) {}
  void receive(std::span<const std::uint8_t> bytes, std::size_t total) override {
    if (!failed_ && !stream_.append(bytes.data(), bytes.size(), total)) failed_ = true;
  }
  void failed() override {
    if (failed_) return;
    failed_ = true;
    stream_.brokenOff();
  }

 private:
  FlvStream& stream_;  // the stream owns this receiver
  bool failed_ = false;
};

}  // namespace

// Made on first use and then shared; after reset() the next call makes a new one.
std::shared_ptr<StreamReceiver> FlvStream::receiver() {
  if (!receiver_) receiver_ = std::make_shared<PlayReceiver>(*this);
  return receiver_;
}

void FlvStream::brokenOff() {
  if (!header_) {
    notFound();
    return;
  }
  // What came is what there is: the stream ends there.
  total_ = bytes_.size();
  // Without a header the stream counts as not found; with one, the tags already indexed remain
  // playable.
  qWarning("Video: the FLV download broke off after %zu bytes", bytes_.size());
}

FlvStream::FlvStream() = default;
FlvStream::~FlvStream() = default;

void FlvStream::queue(const char* code, const char* level) {
  FlvEvent e;
  e.code = code;
  e.level = level;
  events_.push_back(std::move(e));
}

void FlvStream::reset() {
  receiver_.reset();
  bytes_.clear();
  total_ = next_ = 0;
  header_ = damaged_ = started_ = stopped_ = bufferFull_ = paused_ = warned_ = false;
  closed_ = true;
  timeMs_ = 0;
  video_.clear();
  audio_.clear();
  audioNext_ = 0;
  audioBaseMs_ = 0;
  audioRestart_ = true;
  codec_ = current_ = -1;
  decoder_.reset();
  cuePoints_.clear();
  cueNext_ = 0;
  metadata_.clear();
  events_.clear();
  shown_ = QImage();
  lastMs_ = 0;
  // The generation keeps counting across resets, so serial() differs from the values given for the
  // previous stream.
  ++generation_;
}

void FlvStream::notFound() {
  closed_ = true;
  queue("NetStream.Play.StreamNotFound", "error");
}

bool FlvStream::append(const std::uint8_t* data, std::size_t size, std::size_t total) {
  total_ = std::min(total, kMaxBytes);
  // Bytes over the limit are dropped. bytes_ stays within kMaxBytes, so the subtraction does not
  // wrap.
  size = std::min(size, kMaxBytes - bytes_.size());
  bytes_.insert(bytes_.end(), data, data + size);
  if (!header_) {
    const auto h = flv::readHeader(bytes_);
    if (!h) {
      // An FLV header is 9 bytes: with fewer, more data is awaited; with 9 or more, the data is
      // not an FLV.
      if (bytes_.size() >= 9) {
        notFound();
        return false;
      }
      return true;
    }
    header_ = true;
    next_ = h->dataOffset;
    closed_ = false;
    started_ = true;
    queue("NetStream.Play.Start");
  }
  parse();
  return true;
}

void FlvStream::parse() {
  if (damaged_) return;
  // next_ carries the position from one call to the next, so tags already indexed are not read
  // again.
  const auto read = flv::readTags(bytes_, next_);
  next_ = read.next;
  if (read.damaged && !damaged_) {
    damaged_ = true;
    qWarning("Video: the FLV stream is damaged at byte %zu; it plays as far as that", next_);
  }
  for (const flv::Tag& t : read.tags) {
    lastMs_ = std::max(lastMs_, t.timeMs);
    if (t.type == flv::kAudio) {
      // Tags are stored as offsets, not pointers, because a later append() may move the buffer.
      if (audio_.size() < flv::kMaxTags)
        audio_.push_back({t.timeMs, std::size_t(t.body.data() - bytes_.data()), t.body.size()});
    } else if (t.type == flv::kVideo) {
      const auto v = flv::videoData(t.body);
      if (!v || v->frameType == 5) continue;  // info / command frames carry no picture
      // The first picture tag settles the codec; tags with another codec are left out below.
      if (codec_ < 0) {
        codec_ = int(v->codec);
        DecoderOptions options;
        options.flvLayout = true;
        decoder_ = FrameDecoder::create(static_cast<VideoCodec>(v->codec), options);
        if (!decoder_) qWarning("Video: the FLV's video codec %u is not supported", v->codec);
      }
      if (int(v->codec) != codec_ || video_.size() >= flv::kMaxTags) continue;
      const std::size_t offset = std::size_t(v->packet.data() - bytes_.data());
      // The first picture counts as a key frame whatever its tag says, so the backward search in
      // picture() has a place to stop.
      video_.push_back({t.timeMs, offset, v->packet.size(), v->key() || video_.empty()});
    } else if (t.type == flv::kScript) {
      std::string name;
      FlvObject obj;
      if (!readScriptData(t.body, name, obj)) continue;
      if (name == "onMetaData") {
        // The copy serves the size and duration queries, while the event below takes the object
        // itself.
        metadata_ = obj;
        FlvEvent e;
        e.kind = FlvEvent::Kind::MetaData;
        e.data = std::move(obj);
        events_.push_back(std::move(e));
      } else if (name == "onCuePoint" && cuePoints_.size() < 4096) {
        cuePoints_.emplace_back(t.timeMs, std::move(obj));
      }
    }
  }
}

// Makes the current time the base to which advance() adds the sound's position, and moves to the
// first audio tag not earlier than it: with tags at 0, 26 and 52 ms and the clock at 30, that is
// the third.
void FlvStream::restartAudio() {
  audioRestart_ = true;
  audioBaseMs_ = timeMs_;
  audioNext_ = std::size_t(std::lower_bound(audio_.begin(), audio_.end(), timeMs_,
                                            [](const AudioTag& a, double t) { return a.ms < t; }) -
                           audio_.begin());
}

// Hands out each tag due within aheadMs once, until restartAudio() moves the position. The spans
// point into bytes_, so they must be used before the next append() or reset().
std::vector<std::span<const std::uint8_t>> FlvStream::takeAudio(double aheadMs) {
  std::vector<std::span<const std::uint8_t>> out;
  if (closed_ || paused_ || stopped_) return out;
  while (audioNext_ < audio_.size() && audio_[audioNext_].ms <= timeMs_ + aheadMs) {
    const AudioTag& a = audio_[audioNext_++];
    out.push_back(std::span(bytes_).subspan(a.offset, a.size));
  }
  return out;
}

void FlvStream::advance(double ms, std::optional<double> audioSeconds) {
  if (closed_ || !started_) return;
  // Runs even while paused. With a bufferTime of 2 and the clock at 1000 ms, tags up to 3000 ms
  // must have come, or the whole file.
  if (!bufferFull_ && (bytesLoaded() >= bytesTotal() || lastMs_ >= timeMs_ + bufferTime * 1000)) {
    bufferFull_ = true;
    queue("NetStream.Buffer.Full");
  }
  if (paused_ || stopped_) return;
  const double end = duration() * 1000;
  const double before = timeMs_;
  if (audioSeconds && hasAudio()) {
    // The sound leads; its clock only moves forward, and never past the file's end.
    timeMs_ = std::max(timeMs_, audioBaseMs_ + *audioSeconds * 1000);
  } else {
    timeMs_ += ms;
  }
  // A download that has not got this far holds the clock where the data ends.
  if (bytesLoaded() < bytesTotal()) timeMs_ = std::min(timeMs_, double(lastMs_));
  while (cueNext_ < cuePoints_.size() && cuePoints_[cueNext_].first <= timeMs_) {
    // A cue that arrives after the clock has passed its time is stepped over without an event.
    if (cuePoints_[cueNext_].first >= before) {
      FlvEvent e;
      e.kind = FlvEvent::Kind::CuePoint;
      e.data = cuePoints_[cueNext_].second;
      events_.push_back(std::move(e));
    }
    ++cueNext_;
  }
  // The end counts only once the download is complete, since until then duration() can still grow.
  if (bytesLoaded() >= bytesTotal() && timeMs_ >= end) {
    timeMs_ = end;
    stopped_ = true;
    queue("NetStream.Play.Stop");
  }
}

void FlvStream::pause(bool paused) {
  // Repeating the current state must do nothing, as restartAudio() would hand out audio again.
  if (paused == paused_) return;
  paused_ = paused;
  restartAudio();
}

void FlvStream::seek(double seconds) {
  if (closed_) return;
  double ms = std::clamp(seconds * 1000, 0.0, double(lastMs_));
  // NaN passes through clamp unchanged and fails to equal itself; it becomes 0.
  if (!(ms == ms)) ms = 0;
  // Seeks land on key frames, as the format's players do.
  for (auto it = video_.rbegin(); it != video_.rend(); ++it) {
    // With key frames at 0, 4000 and 8000 ms, a seek to 5000 lands on 4000. If no key frame is
    // early enough, the requested time stands.
    if (it->key && it->ms <= ms) {
      ms = it->ms;
      break;
    }
  }
  timeMs_ = ms;
  stopped_ = false;
  // Cues at or after the landing point become due again.
  cueNext_ = std::size_t(std::lower_bound(cuePoints_.begin(), cuePoints_.end(), std::uint32_t(ms),
                                          [](const auto& c, std::uint32_t t) { return c.first < t; }) -
                         cuePoints_.begin());
  ++generation_;
  restartAudio();
  queue("NetStream.Seek.Notify");
}

void FlvStream::close() {
  closed_ = true;
  audioRestart_ = true;
  shown_ = QImage();
  ++generation_;
}

// Lets a caller see that the due picture changed without decoding it: the generation fills the
// high 32 bits and the picture's index plus one the low ones, so a low half of 0 means no picture
// is due yet.
std::uint64_t FlvStream::serial() const {
  if (closed_) return std::uint64_t(generation_) << 32;
  return std::uint64_t(generation_) << 32 | std::uint32_t(targetIndex() + 1);
}

// Index of the last picture at or before the clock, or -1 before the first: with pictures at 0, 40
// and 80 ms, 50 gives 1.
int FlvStream::targetIndex() const {
  auto it = std::upper_bound(video_.begin(), video_.end(), timeMs_,
                             [](double t, const VideoTag& v) { return t < v.ms; });
  return int(it - video_.begin()) - 1;
}

const QImage* FlvStream::picture() {
  if (closed_ || !decoder_) return shown_.isNull() ? nullptr : &shown_;
  const int target = targetIndex();
  if (target >= 0 && target != current_) {
    int key = target;
    while (key > 0 && !video_[std::size_t(key)].key) --key;
    int start = key;
    // Decoding goes on from the current picture unless the target lies behind it or a newer key
    // frame allows a shorter run; those cases flush and start at the key.
    if (current_ >= 0 && current_ < target && key <= current_) {
      start = current_ + 1;
    } else {
      decoder_->flush();
    }
    // Limits the work of one call; later calls catch up from current_.
    const int last = std::min(target, start + kMaxDecodesPerRequest - 1);
    for (int i = start; i <= last; ++i) {
      const VideoTag& v = video_[std::size_t(i)];
      if (decoder_->decode(std::span(bytes_).subspan(v.offset, v.size), v.key)) {
        shown_ = decoder_->image();
      } else if (!warned_) {
        warned_ = true;
        qWarning("Video: a frame of the FLV stream at %u ms does not decode; it is skipped", v.ms);
      }
      current_ = i;
    }
  }
  return shown_.isNull() ? nullptr : &shown_;
}

// A side the file's metadata gives: the file is outside input, so anything but a picture size
// a decoder would take reads as none.
int FlvStream::metadataSide(const char* name) const {
  auto it = metadata_.find(name);
  if (it == metadata_.end() || !std::holds_alternative<double>(it->second)) return 0;
  const double d = std::get<double>(it->second);
  // NaN fails the comparisons and also gives 0, so the cast sees only values in range.
  return d >= 1 && d <= kMaxVideoSide ? int(d) : 0;
}

int FlvStream::videoWidth() const {
  if (!shown_.isNull()) return shown_.width();
  return metadataSide("width");
}

int FlvStream::videoHeight() const {
  if (!shown_.isNull()) return shown_.height();
  return metadataSide("height");
}

double FlvStream::duration() const {
  auto it = metadata_.find("duration");
  if (it != metadata_.end() && std::holds_alternative<double>(it->second)) {
    const double d = std::get<double>(it->second);
    // Metadata that understates the length is overruled by the tags: 10 s stated with a tag at
    // 12500 ms gives 12.5.
    if (d > 0 && d < 1e7) return std::max(d, lastMs_ / 1000.0);
  }
  return lastMs_ / 1000.0;
}

// Leaves an empty queue behind, so an event is delivered once.
std::vector<FlvEvent> FlvStream::takeEvents() { return std::exchange(events_, {}); }

}  // namespace movie::video
