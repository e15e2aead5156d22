// What the runtime reports to the sound side: event sounds of frames played through (not of
// frames a seek skips), stream blocks frame by frame, a stream stop on every jump and halt,
// and the frame the heard stream has reached.
#include "fixture.h"
#include "movie/sound_sink.h"

using namespace rtest;

namespace {

struct RecordingSink : movie::SoundSink {
  std::vector<std::string> log;
  double clock = 0;
  void startSound(const movie::TagRef&, std::span<const std::uint8_t>) override { log.push_back("start"); }
  void stopAllSounds() override { log.push_back("stopall"); }
  void streamHead(TimelineKey, std::span<const std::uint8_t>) override { log.push_back("head"); }
  void streamBlock(TimelineKey, int frame, std::span<const std::uint8_t>) override {
    log.push_back("block" + std::to_string(frame));
  }
  void streamStop(TimelineKey) override { log.push_back("streamstop"); }
  std::optional<double> streamClock(TimelineKey) const override { return clock; }
  void setMovieHalted(bool halted) override { log.push_back(halted ? "halt" : "resume"); }
  std::string take() {
    std::string s;
    for (auto& e : log) s += e + " ";
    log.clear();
    return s;
  }
};

}  // namespace

TEST(Sound, EventsAndStreamFollowThePlayhead) {
  swfgen::Movie m;
  swfgen::Sound snd;
  snd.sampleCount = 4;
  snd.data = std::vector<std::uint8_t>(8, 0);
  const auto id = m.defineSound(snd);
  m.soundStreamHead(3, 3, true, false, 10);
  m.soundStreamBlock(std::vector<std::uint8_t>(20, 0)).showFrame();
  m.soundStreamBlock(std::vector<std::uint8_t>(20, 0)).startSound(id).showFrame();
  m.soundStreamBlock(std::vector<std::uint8_t>(20, 0)).showFrame();
  m.soundStreamBlock(std::vector<std::uint8_t>(20, 0)).showFrame();
  auto p = playerFor(m);
  RecordingSink sink;
  p->setSoundSink(&sink);
  p->start();
  p->advance();
  EXPECT_EQ(sink.take(), "head block0 block1 start ");
  ASSERT_TRUE(p->streamTargetFrame());
  sink.clock = 1.5;
  EXPECT_EQ(*p->streamTargetFrame(), 1);
  p->gotoFrame(3);  // a jump: the stream restarts at the target's block; no event sounds
  EXPECT_EQ(sink.take(), "streamstop block3 ");
  sink.clock = 0;
  EXPECT_EQ(*p->streamTargetFrame(), 3);
  p->stop();
  EXPECT_EQ(sink.take(), "streamstop halt ");
  EXPECT_FALSE(p->streamTargetFrame());
  p->play();
  p->advance();  // wraps to frame 0
  EXPECT_EQ(sink.take(), "resume head block0 ");
}

TEST(Sound, ScriptsStartExportedSoundsAndReadTheStage) {
  swfgen::Movie m(8, 320, 240);
  swfgen::Sound snd;
  snd.sampleCount = 4;
  snd.data = std::vector<std::uint8_t>(8, 0);
  m.exportAsset(m.defineSound(snd), "ding");
  swfgen::Actions a;
  a.push("s").push(0).push("Sound").newObject().setVariable();
  a.push("ding").push(1).push("s").getVariable().push("attachSound").callMethod().pop();
  a.push(0).push("s").getVariable().push("start").callMethod().pop();
  a.push("r").push("Stage").getVariable().push("width").getMember();
  a.push(0).push(0).push("Date").newObject().push("getTime").callMethod().typeOf().add2().setVariable();
  m.doAction(a).showFrame();
  auto p = playerFor(m);
  RecordingSink sink;
  p->setSoundSink(&sink);
  p->start();
  EXPECT_EQ(sink.take(), "start ");
  EXPECT_EQ(p->variable("r"), "320number");
}
