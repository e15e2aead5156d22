// The sound of FLV files: every audio codec ffmpeg writes into FLV is heard through the sound
// player, and the stream's clock follows what has been heard.
#include <gtest/gtest.h>

#include "movie/sound/sound_player.h"
#include "movie/video/flv_stream.h"
#include "test_support.h"

namespace {

struct AudioCase {
  const char* encoder;
  int rate;
  int channels;
};

TEST(FlvAudio, EveryCodecIsHeardAndPacesTheStream) {
  sound_test::TempDir dir;
  for (const AudioCase c : {AudioCase{"libmp3lame", 22050, 2}, AudioCase{"nellymoser", 22050, 1},
                            AudioCase{"aac", 44100, 2}, AudioCase{"adpcm_swf", 22050, 1},
                            AudioCase{"pcm_s16le", 11025, 2}, AudioCase{"libspeex", 16000, 1}}) {
    SCOPED_TRACE(c.encoder);
    const std::string path = dir.file(std::string(c.encoder) + ".flv");
    ASSERT_TRUE(sound_test::run({"ffmpeg",
                                 "-hide_banner",
                                 "-loglevel",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "testsrc2=size=64x48:rate=10",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=440:sample_rate=" + std::to_string(c.rate),
                                 "-t",
                                 "3",
                                 "-c:v",
                                 "flv1",
                                 "-c:a",
                                 c.encoder,
                                 "-ac",
                                 std::to_string(c.channels),
                                 path}));
    const auto bytes = sound_test::readFile(path);
    movie::video::FlvStream stream;
    ASSERT_TRUE(stream.append(bytes.data(), bytes.size(), bytes.size()));
    ASSERT_TRUE(stream.hasAudio());
    movie::sound::SoundPlayer sound(movie::sound::SoundPlayer::Output::Manual);
    const auto key = reinterpret_cast<movie::SoundSink::TimelineKey>(&stream);
    std::vector<std::int16_t> heard;
    // 40 frame intervals of 50 ms; the mixer is pulled for exactly that long.
    for (int step = 0; step < 40; ++step) {
      // The timeline halting half way (a stop() in the movie) leaves the FLV's sound alone.
      if (step == 20) sound.setMovieHalted(true);
      if (stream.takeAudioRestart()) sound.flvAudioReset(key);
      stream.advance(50, sound.flvAudioSeconds(key));
      for (auto body : stream.takeAudio(500)) sound.flvAudio(key, body);
      std::vector<std::int16_t> out(2205 * 2);
      sound.mixer().render(out);
      const auto left = sound_test::channel(out, 0);
      heard.insert(heard.end(), left.begin(), left.end());
    }
    // ffmpeg's sine has an amplitude of 1/8, a power of 1/64 against full scale; what comes
    // out of the mixer measures about half that for every codec (silence: nothing).
    EXPECT_GT(sound_test::tonePower(std::span(heard).subspan(44100 / 2), 44100, 440), 0.25 / 64);
    // Two seconds were heard; the pictures are where the sound is (codec delays aside).
    EXPECT_NEAR(stream.time(), 2.0, 0.15);
  }
}

}  // namespace
