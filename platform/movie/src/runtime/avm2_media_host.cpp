// The Player's side of ActionScript 3 loading and media: loads go through the same request
// path (and so the host's download rules) as ActionScript 1 and 2 loads, loaded movies are
// kept like loadMovie's, and sounds and streams go through the movie's sound sink.
#include <QtGlobal>
#include <algorithm>

#include "avm2_host.h"
#include "movie/decode/tag_codes.h"
#include "movie/video/flv_stream.h"

namespace movie {

namespace {
// What the scripts may load as sounds, all together: kept while the movie plays.
constexpr std::size_t kMaxLoadedSoundBytes = std::size_t{64} << 20;

// SOUNDINFO: an in point (44.1 kHz samples) when starting late, loops when more than once.
std::vector<std::uint8_t> soundInfo(int loops, double startMs) {
  const int n = std::clamp(loops, 1, 65535);
  const double in = std::clamp(startMs, 0.0, 3.6e6) * 44.1;
  std::vector<std::uint8_t> info{0};
  if (in >= 1) {
    info[0] |= 0x01;
    const auto v = std::uint32_t(in);
    for (int i = 0; i < 4; ++i) info.push_back(std::uint8_t(v >> (8 * i)));
  }
  if (n > 1) {
    info[0] |= 0x04;
    info.push_back(std::uint8_t(n & 0xFF));
    info.push_back(std::uint8_t(n >> 8));
  }
  return info;
}
}  // namespace

bool Avm2Host::fetch(const std::string& url, bool post, const std::string& body, Fetched done) {
  LoadRequest req;
  req.url = url;
  req.base = p_.url;
  req.post = post;
  req.body = body;
  return p_.requestLoad(req, std::move(done));
}

bool Avm2Host::refusesUrl(const std::string& url) const {
  if (p_.hooks.refusesLoad) {
    LoadRequest req;
    req.url = url;
    req.base = p_.url;
    if (p_.hooks.refusesLoad(req)) return true;
  }
  // Schemes no load ever reads.
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return scheme != "http" && scheme != "https" && scheme != "file";
}

bool Avm2Host::showMovieBytes(rt::MovieClip& clip, const std::vector<std::uint8_t>& bytes,
                              const std::string& url, LoadedMovie& info) {
  auto m = p_.acceptMovie(bytes);
  if (!m) return false;
  info.width = m->header.frameSize.width() / 20.0;
  info.height = m->header.frameSize.height() / 20.0;
  info.frameRate = m->header.frameRate;
  info.version = m->header.version;
  info.as3 = m->avm2;
  info.movie = m;
  p_.showMovie(clip, std::move(m), Player::Impl::joinUrl(p_.url, url));
  return true;
}

void Avm2Host::unloadMovie(rt::MovieClip& clip) { p_.unloadMovie(clip); }

bool Avm2Host::playOwnedSound(std::uintptr_t owner, std::uint16_t id, int loops, double startMs) {
  const TagRef* tag = p_.def->library.find(id);
  if (!tag || tag->code != tag::DefineSound) return false;
  if (p_.sink) p_.sink->startOwnedSound(owner, *tag, soundInfo(loops, startMs));
  return true;
}

void Avm2Host::playLoadedSound(std::uintptr_t owner,
                               std::shared_ptr<const std::vector<std::uint8_t>> defineSound, int loops,
                               double startMs) {
  if (!defineSound || defineSound->size() < 7) return;
  if (std::find(loadedSounds_.begin(), loadedSounds_.end(), defineSound) == loadedSounds_.end()) {
    if (loadedSoundBytes_ + defineSound->size() > kMaxLoadedSoundBytes) {
      p_.warnings.warn("loaded sounds too large",
                       "movie: the loaded sounds would take more than 64 MiB; not played");
      return;
    }
    loadedSoundBytes_ += defineSound->size();
    loadedSounds_.push_back(defineSound);
  }
  if (!p_.sink) return;
  TagRef tag;
  tag.code = tag::DefineSound;
  tag.body = std::span<const std::uint8_t>(defineSound->data(), defineSound->size());
  p_.sink->startOwnedSound(owner, tag, soundInfo(loops, startMs));
}

void Avm2Host::setSoundLevels(std::uintptr_t owner, double left, double right) {
  if (p_.sink) p_.sink->setOwnerLevels(owner, left, right);
}

void Avm2Host::stopOwnedSound(std::uintptr_t owner) {
  if (p_.sink) p_.sink->stopOwnedSounds(owner);
}

double Avm2Host::embeddedSoundMs(std::uint16_t id) const {
  const TagRef* tag = p_.def->library.find(id);
  if (!tag || tag->code != tag::DefineSound || tag->body.size() < 7) return 0;
  static constexpr double kRates[] = {5512.5, 11025, 22050, 44100};
  const auto& b = tag->body;
  const std::uint32_t samples =
      std::uint32_t(b[3]) | std::uint32_t(b[4]) << 8 | std::uint32_t(b[5]) << 16 | std::uint32_t(b[6]) << 24;
  return samples / kRates[(b[2] >> 2) & 3] * 1000.0;
}

bool Avm2Host::openStream(const std::string& url, std::weak_ptr<StreamReceiver> to) {
  if (!p_.hooks.openStream || url.empty()) return false;
  p_.hooks.openStream(url, std::move(to));
  return true;
}

void Avm2Host::advanceStream(video::FlvStream& stream, double ms) {
  // As ActionScript 2's streams: the sound sets the pace of the pictures.
  const auto key = reinterpret_cast<SoundSink::TimelineKey>(&stream);
  std::optional<double> heard;
  if (p_.sink) {
    if (stream.takeAudioRestart()) p_.sink->flvAudioReset(key);
    heard = p_.sink->flvAudioSeconds(key);
  }
  stream.advance(ms, heard);
  if (p_.sink)
    for (auto body : stream.takeAudio(500)) p_.sink->flvAudio(key, body);
}

void Avm2Host::closeStream(video::FlvStream& stream) {
  if (p_.sink) p_.sink->flvAudioReset(reinterpret_cast<SoundSink::TimelineKey>(&stream));
}

}  // namespace movie
