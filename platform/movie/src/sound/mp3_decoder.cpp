/*
 * Wraps an mpg123 handle in feed mode: bytes go in as they come, and 16-bit samples come out as
 * far as complete frames allow. The handle keeps unfinished data between calls, so one stream must
 * pass through one decoder in order. countMp3Frames() instead walks the frames on a decoder of its
 * own to learn a stream's length.
 */
#include <mpg123.h>

#include <algorithm>
#include <mutex>

#include "movie/sound/codecs.h"

namespace movie::sound {

struct Mp3Decoder::Handle {
  mpg123_handle* mh = nullptr;
  ~Handle() {
    if (mh) mpg123_delete(mh);
  }
};

Mp3Decoder::Mp3Decoder() : handle_(std::make_unique<Handle>()) {
  // mpg123_init() must run before the first handle is made, and decoders may be created on several
  // threads.
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
  int err = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &err);
  if (!mh) return;
  handle_->mh = mh;
  // Quiet: a damaged movie must not fill the terminal. No gapless trimming: the movie's own
  // seek samples say what to skip, and trimming twice would eat the start of the sound.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  // Clears the accepted formats, so that 16-bit is the only encoding left; decode() reads the
  // bytes as such.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(mh) != MPG123_OK) {
    mpg123_delete(mh);
    // A null handle is what valid() reports, and decode() then returns 0.
    handle_->mh = nullptr;
  }
}

Mp3Decoder::~Mp3Decoder() = default;

bool Mp3Decoder::valid() const { return handle_->mh != nullptr; }

std::size_t Mp3Decoder::decode(std::span<const std::uint8_t> data, std::vector<std::int16_t>& out,
                               int channels, std::size_t maxFrames) {
  mpg123_handle* mh = handle_->mh;
  if (!mh) return 0;
  if (!data.empty() && mpg123_feed(mh, data.data(), data.size()) != MPG123_OK) return 0;
  std::size_t frames = 0;
  std::int16_t buf[4608];
  for (int guard = 0; guard < 1 << 20 && frames < maxFrames; ++guard) {
    std::size_t done = 0;
    const int err = mpg123_read(mh, buf, sizeof buf, &done);
    // Comes before the first samples and at each later change, so rate and channels are known
    // before anything is copied.
    if (err == MPG123_NEW_FORMAT) {
      long rate = 0;
      int ch = 0, enc = 0;
      if (mpg123_getformat(mh, &rate, &ch, &enc) == MPG123_OK) {
        rate_ = double(rate);
        channels_ = ch == 2 ? 2 : 1;
      }
    }
    if (done > 0 && channels_ > 0) {
      // A `channels` of 0 takes the stream's own layout; otherwise mono is doubled or stereo
      // averaged to fit.
      const int target = channels > 0 ? channels : channels_;
      const std::size_t in = done / sizeof(std::int16_t) / std::size_t(channels_);
      const std::size_t n = std::min(in, maxFrames - frames);
      for (std::size_t i = 0; i < n; ++i) {
        if (target == channels_) {
          for (int c = 0; c < channels_; ++c) out.push_back(buf[i * channels_ + std::size_t(c)]);
        } else if (target == 2) {
          out.push_back(buf[i]);
          out.push_back(buf[i]);
        } else {
          out.push_back(static_cast<std::int16_t>((buf[2 * i] + buf[2 * i + 1]) / 2));
        }
      }
      frames += n;
    }
    if (err == MPG123_NEW_FORMAT || (err == MPG123_OK && done > 0)) continue;
    if (err == MPG123_OK) continue;
    // With MPG123_NEED_MORE the rest of a cut-off frame waits in the handle for the next call.
    break;  // MPG123_NEED_MORE, MPG123_DONE or an error: nothing more for now
  }
  return frames;
}

std::size_t countMp3Frames(std::span<const std::uint8_t> data) {
  Mp3Decoder dec;
  mpg123_handle* mh = dec.handle_ ? dec.handle_->mh : nullptr;
  if (!mh || data.empty() || mpg123_feed(mh, data.data(), data.size()) != MPG123_OK) return 0;
  std::size_t frames = 0;
  // Each call consumes one frame of the data fed, so this ends with the data.
  for (;;) {
    const int err = mpg123_framebyframe_next(mh);
    if (err != MPG123_OK && err != MPG123_NEW_FORMAT) break;
    const int spf = mpg123_spf(mh);
    // Samples per channel: 100 frames of 1152 count as 115200, in mono and stereo alike.
    if (spf > 0) frames += std::size_t(spf);
  }
  return frames;
}

}  // namespace movie::sound
