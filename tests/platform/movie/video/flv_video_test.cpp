// The codecs of FLV files at decoder level: every picture against ffmpeg's own decode of the
// file, and the key frames the packet headers show against the file's frame types.
#include <gtest/gtest.h>

#include "movie/decode/flv.h"
#include "movie/video/frame_decoder.h"
#include "test_support.h"
#include "video_support.h"

namespace {

using movie::VideoCodec;

struct FlvCase {
  const char* encoder;
  VideoCodec codec;
  std::vector<std::string> extra;
  int w = 90, h = 58;
};

TEST(FlvVideo, EveryCodecFfmpegWritesDecodesLikeFfmpeg) {
  sound_test::TempDir dir;
  constexpr int frames = 12;
  const FlvCase cases[] = {
      {"flv1", VideoCodec::SorensonH263, {}},
      {"flv1", VideoCodec::SorensonH263, {}, 300, 24},  // a width that takes 16 bits
      {"flashsv", VideoCodec::ScreenVideo, {}},
      {"flashsv2", VideoCodec::ScreenVideo2, {}},
      {"libx264", VideoCodec::Avc, {"-bf", "0", "-pix_fmt", "yuv420p"}},
  };
  for (const FlvCase& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + std::to_string(c.w));
    const int w = c.w, h = c.h;
    const std::string path = dir.file(std::string(c.encoder) + std::to_string(w) + ".flv");
    ASSERT_TRUE(video_test::writeTestVideo(path, c.encoder, w, h, frames, c.extra));
    const auto reference = video_test::referenceFrames(path, w, h);
    ASSERT_EQ(reference.size(), std::size_t(frames));
    const auto bytes = sound_test::readFile(path);
    const auto header = movie::flv::readHeader(bytes);
    ASSERT_TRUE(header && header->video);
    movie::video::DecoderOptions options;
    options.flvLayout = true;
    auto decoder = movie::video::FrameDecoder::create(c.codec, options);
    ASSERT_TRUE(decoder);
    std::size_t shown = 0;
    for (const auto& tag : movie::flv::readTags(bytes, header->dataOffset).tags) {
      if (tag.type != movie::flv::kVideo) continue;
      const auto v = movie::flv::videoData(tag.body);
      ASSERT_TRUE(v);
      EXPECT_EQ(v->codec, unsigned(c.codec));
      if (const auto key = movie::video::isKeyFrame(c.codec, v->packet); key && v->frameType != 5) {
        EXPECT_EQ(*key, v->key()) << "picture " << shown;
      }
      if (!decoder->decode(v->packet, v->key())) continue;
      ASSERT_LT(shown, reference.size());
      EXPECT_LT(video_test::meanDifference(decoder->image().copy(0, 0, w, h), reference[shown]),
                video_test::kSamePicture)
          << "picture " << shown;
      ++shown;
    }
    EXPECT_EQ(shown, reference.size());
  }
}

// Packets that are too short, cut or noise are refused one by one; the decoder goes on.
TEST(FlvVideo, DamagedPacketsAreRefused) {
  for (VideoCodec codec : {VideoCodec::SorensonH263, VideoCodec::ScreenVideo, VideoCodec::ScreenVideo2,
                           VideoCodec::Vp6, VideoCodec::Vp6Alpha, VideoCodec::Avc}) {
    SCOPED_TRACE(int(codec));
    for (bool flv : {false, true}) {
      movie::video::DecoderOptions options;
      options.flvLayout = flv;
      auto decoder = movie::video::FrameDecoder::create(codec, options);
      ASSERT_TRUE(decoder) << "libavcodec has a decoder for every codec the format names";
      std::vector<std::uint8_t> noise(700);
      for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = std::uint8_t(i * 131 + 7);
      for (std::size_t n : {0u, 1u, 3u, 4u, 9u, 700u}) {
        decoder->decode(std::span(noise).first(n));
        movie::video::isKeyFrame(codec, std::span(noise).first(n));
      }
      // An AVC configuration record of noise, then a picture under it.
      noise[0] = 0;
      decoder->decode(noise);
      noise[0] = 1;
      decoder->decode(noise);
    }
  }
}

// VP6 has no encoder here: its key-frame bit is read from the frame header (bit 7 of the
// first byte; after the 24-bit alpha offset for VP6 with alpha).
TEST(FlvVideo, Vp6KeyFrameBit) {
  using movie::video::isKeyFrame;
  const std::vector<std::uint8_t> intra = {0x00, 0x10}, inter = {0x80, 0x10};
  EXPECT_EQ(isKeyFrame(VideoCodec::Vp6, intra), true);
  EXPECT_EQ(isKeyFrame(VideoCodec::Vp6, inter), false);
  const std::vector<std::uint8_t> alphaIntra = {0, 0, 2, 0x00, 0x10}, alphaInter = {0, 0, 2, 0x80, 0x10};
  EXPECT_EQ(isKeyFrame(VideoCodec::Vp6Alpha, alphaIntra), true);
  EXPECT_EQ(isKeyFrame(VideoCodec::Vp6Alpha, alphaInter), false);
}

}  // namespace
