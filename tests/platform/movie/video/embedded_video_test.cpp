// Embedded video: the pictures a movie's video stream shows, frame by frame and after seeks,
// against the pictures ffmpeg decodes from the same file.
#include <gtest/gtest.h>

#include <QPainter>

#include "movie/decode/decoder.h"
#include "movie/decode/tag_codes.h"
#include "movie/render/renderer.h"
#include "movie/runtime/player.h"
#include "movie/video/embedded_video.h"
#include "test_support.h"
#include "video_support.h"

namespace {

using video_test::kSamePicture;
using video_test::meanDifference;

// A size that is no multiple of a macroblock or of a vector store.
constexpr int kW = 94, kH = 62, kFrames = 20;

struct Movie {
  std::vector<std::uint8_t> bytes;
  std::shared_ptr<const movie::Definition> def;
  std::vector<QImage> reference;
  std::uint16_t streamId = 0;  // never 0: the decoder files a stream defined as 0 elsewhere
};

Movie makeMovie(const sound_test::TempDir& dir, const std::string& codec) {
  Movie m;
  const std::string path = dir.file(codec + ".swf");
  if (!video_test::writeTestVideo(path, codec, kW, kH, kFrames)) return m;
  m.bytes = sound_test::readFile(path);
  m.def = movie::decode(m.bytes).movie;
  m.reference = video_test::referenceFrames(path, kW, kH);
  if (m.def) {
    for (const auto& [id, tag] : m.def->library.characters)
      if (tag.code == movie::tag::DefineVideoStream) m.streamId = id;
  }
  return m;
}

movie::video::EmbeddedVideo streamOf(const Movie& m) {
  const auto def = movie::readDefineVideoStream(m.def->library.find(m.streamId)->body);
  return movie::video::EmbeddedVideo(*def, m.def->library.videoFrames.at(m.streamId));
}

class EmbeddedVideoCodec : public testing::TestWithParam<const char*> {};

// Frames 0 and n/2 played in order, then a jump back and one forward over a key frame: each
// picture is the reference picture of its frame and no neighbour of it.
TEST_P(EmbeddedVideoCodec, PicturesMatchTheReferenceDecoderAcrossSeeks) {
  sound_test::TempDir dir;
  const Movie m = makeMovie(dir, GetParam());
  ASSERT_TRUE(m.def && m.streamId) << "ffmpeg wrote no movie with a video stream";
  ASSERT_EQ(m.reference.size(), std::size_t(kFrames));
  auto stream = streamOf(m);
  auto check = [&](int frame) {
    const QImage* pic = stream.picture(std::uint16_t(frame));
    ASSERT_NE(pic, nullptr) << "frame " << frame;
    const QImage shown = pic->copy(0, 0, kW, kH);
    EXPECT_LT(meanDifference(shown, m.reference[std::size_t(frame)]), kSamePicture) << "frame " << frame;
    for (int n : {frame - 1, frame + 1}) {
      if (n < 0 || n >= kFrames) continue;
      EXPECT_GT(meanDifference(m.reference[std::size_t(n)], m.reference[std::size_t(frame)]), kSamePicture)
          << "the pattern does not tell frames " << n << " and " << frame << " apart";
    }
  };
  for (int f = 0; f <= kFrames / 2; ++f) check(f);
  EXPECT_EQ(stream.decodedLastRequest(), 1) << "playing on decodes one packet per frame";
  check(3);
  EXPECT_LE(stream.decodedLastRequest(), 5) << "a seek back decodes from the key frame before it";
  check(kFrames - 2);
  EXPECT_LT(stream.decodedLastRequest(), kFrames - 2 - 3)
      << "a seek forward starts at the last key frame, not at the picture shown";
  check(kFrames - 2);
  EXPECT_EQ(stream.decodedLastRequest(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EmbeddedVideoCodec, testing::Values("flv1", "flashsv"));

// The player places the video character with the frame number as ratio, the renderer draws
// it: the stage shows the reference picture of the frame the playhead is on.
TEST(EmbeddedVideoOnStage, TheStageShowsTheFrameOfThePlayhead) {
  sound_test::TempDir dir;
  const Movie m = makeMovie(dir, "flv1");
  ASSERT_TRUE(m.def && m.streamId);
  movie::Player player(m.def);
  movie::render::Renderer renderer(m.def->library);
  player.start();
  auto stageAt = [&](int frame) {
    player.gotoFrame(frame);
    QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    renderer.draw(p, player.root(), player.stage(), player.background(), img.rect());
    return img;
  };
  for (int f : {0, kFrames / 2, 4, kFrames - 1, 1}) {
    EXPECT_LT(meanDifference(stageAt(f), m.reference[std::size_t(f)]), kSamePicture) << "frame " << f;
  }
}

// The stream's smoothing flag: a picture scaled up is filtered with it and shows its pixels
// as blocks without it (unless the quality is Low, which never filters).
TEST(EmbeddedVideoOnStage, SmoothingFlagFiltersScaledPictures) {
  sound_test::TempDir dir;
  const Movie m = makeMovie(dir, "flv1");
  ASSERT_TRUE(m.def && m.streamId);
  // The flags byte of DefineVideoStream is its tenth: smoothing is the lowest bit.
  const std::size_t flags = std::size_t(m.def->library.find(m.streamId)->offset) + 8;
  auto render = [&](bool smoothing, movie::Quality quality) {
    std::vector<std::uint8_t> bytes = m.bytes;
    // The body offset is in the decoded file; this movie is stored uncompressed.
    bytes[flags] = std::uint8_t((bytes[flags] & ~1u) | (smoothing ? 1u : 0u));
    auto def = movie::decode(bytes).movie;
    movie::Player player(def);
    movie::render::Renderer renderer(def->library);
    renderer.setQuality(quality);
    player.start();
    player.gotoFrame(3);
    QImage img(kW * 3, kH * 3, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    renderer.draw(p, player.root(), player.stage(), player.background(), img.rect());
    return img;
  };
  // Nearest-neighbour scaling by 3 repeats each pixel three times along a row.
  auto blocky = [](const QImage& img) {
    int same = 0, total = 0;
    for (int y = 1; y < img.height() - 1; y += 7)
      for (int x = 0; x + 2 < img.width(); x += 3, ++total)
        same += img.pixel(x, y) == img.pixel(x + 1, y) && img.pixel(x + 1, y) == img.pixel(x + 2, y);
    return double(same) / total;
  };
  EXPECT_GT(blocky(render(false, movie::Quality::High)), 0.95);
  EXPECT_LT(blocky(render(true, movie::Quality::High)), 0.8);
  EXPECT_GT(blocky(render(true, movie::Quality::Low)), 0.95);
}

// Damage: packets cut short or overwritten with noise are skipped (the stream goes on with the
// pictures that do decode), a size over the cap and an unknown codec show nothing.
TEST(EmbeddedVideoDamage, DamagedPacketsAndAbsurdStreamsNeverCrash) {
  sound_test::TempDir dir;
  const Movie m = makeMovie(dir, "flv1");
  ASSERT_TRUE(m.def && m.streamId);
  auto def = *movie::readDefineVideoStream(m.def->library.find(m.streamId)->body);
  const auto& tags = m.def->library.videoFrames.at(m.streamId);
  std::deque<std::vector<std::uint8_t>> bodies;
  std::vector<movie::TagRef> damaged;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::vector<std::uint8_t> b(tags[i].body.begin(), tags[i].body.end());
    if (i == 2) b.resize(9);  // cut inside the header
    if (i == 7)
      for (std::size_t k = 4; k < b.size(); ++k) b[k] = std::uint8_t(k * 37);  // noise
    if (i == 12) b.resize(4);                                                  // no data at all
    bodies.push_back(std::move(b));
    damaged.push_back({movie::tag::VideoFrame, 0, bodies.back()});
  }
  movie::video::EmbeddedVideo stream(def, damaged);
  for (int f = 0; f < kFrames; ++f) stream.picture(std::uint16_t(f));
  const QImage* last = stream.picture(kFrames - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_LT(meanDifference(last->copy(0, 0, kW, kH), m.reference.back()), kSamePicture)
      << "the frames after the damage decode from the next key frame";
  for (int f : {7, 3, 0}) stream.picture(std::uint16_t(f));

  auto huge = def;
  huge.width = 5000;
  EXPECT_EQ(movie::video::EmbeddedVideo(huge, tags).picture(0), nullptr);
  auto unknown = def;
  unknown.codec = 9;
  EXPECT_EQ(movie::video::EmbeddedVideo(unknown, tags).picture(0), nullptr);
  EXPECT_FALSE(movie::readDefineVideoStream(std::vector<std::uint8_t>(9, 0)).has_value());
  EXPECT_FALSE(movie::readVideoFrame(std::vector<std::uint8_t>(3, 0)).has_value());
}

}  // namespace
