// The AVM1 engine against a test double of its host: no movie is built, so what the engine
// asks of the movie (frames, playing, properties, paths) is seen call by call.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "avm1/vm.h"
#include "display_object.h"
#include "script_host.h"
#include "swfgen/actions.h"

namespace {

using movie::avm1::Value;
using movie::rt::DisplayObject;
using movie::rt::MovieClip;

class FakeHost final : public movie::ScriptHost {
 public:
  FakeHost() { root_ = clip("_level0", 10); }

  // A clip of `frames` frames under `parent`.
  std::shared_ptr<MovieClip> clip(const std::string& name, int frames, MovieClip* parent = nullptr) {
    auto c = std::make_shared<MovieClip>();
    c->name = name;
    c->frame = 0;
    c->playing = true;
    frames_[c.get()] = frames;
    if (parent) {
      c->parent = parent;
      c->depthValue = static_cast<int>(parent->children.size()) + 1;
      parent->insert(c);
    }
    return c;
  }

  int rootFrameCount() const override { return frames_.at(root_.get()); }
  int rootCurrentFrame() const override { return root_->frame; }
  void rootPlay() override { root_->playing = true; }
  void rootStop() override { root_->playing = false; }
  void rootGoto(int frame, bool play) override {
    goTo(*root_, frame, false);
    root_->playing = play;
  }
  void trace(const std::string& text) override { traced.push_back(text); }
  void openUrl(const std::string&, const std::string&) override {}
  void fsCommand(const std::string&, const std::string&) override {}
  std::string quality() const override { return "HIGH"; }
  void setQuality(const std::string&) override {}
  double stageWidth() const override { return 550; }
  double stageHeight() const override { return 400; }
  double frameRate() const override { return 12; }
  double clockMs() const override { return 0; }
  double mouseX() const override { return 0; }
  double mouseY() const override { return 0; }
  bool keyIsDown(int) const override { return false; }

  std::shared_ptr<MovieClip> root() const override { return root_; }
  void goTo(MovieClip& c, int frame, bool) override {
    c.frame = std::clamp(frame, 0, frames_.at(&c) - 1);
    calls.push_back("goTo " + c.name + " " + std::to_string(frame));
  }
  void setPlaying(MovieClip& c, bool playing) override { c.playing = playing; }
  int propertyIndex(const std::string& name) const override {
    return name == "_x" ? 0 : name == "_y" ? 1 : name == "_currentframe" ? 4 : -1;
  }
  Value property(DisplayObject& obj, int index) override {
    if (index == 4) return Value(obj.asClip()->frame + 1);
    auto it = props_.find({&obj, index});
    return it == props_.end() ? Value() : it->second;
  }
  void setProperty(DisplayObject& obj, int index, const Value& v) override {
    props_[{&obj, index}] = v;
    calls.push_back("set " + obj.name + " " + std::to_string(index));
  }
  // Slash paths from the base ("a/b", "/a/b" from the root, ".." for the parent).
  std::shared_ptr<DisplayObject> resolvePath(DisplayObject& base, const std::string& path) override {
    calls.push_back("resolve " + path);
    std::shared_ptr<DisplayObject> at = path.starts_with("/") ? root_ : base.shared_from_this();
    std::stringstream parts(path);
    for (std::string part; std::getline(parts, part, '/');) {
      if (part.empty()) continue;
      if (part == "..") {
        at = at->parent ? at->parent->shared_from_this() : nullptr;
      } else {
        MovieClip* c = at->asClip();
        at = c ? c->childNamed(part, false) : nullptr;
      }
      if (!at) return nullptr;
    }
    return at;
  }

  std::vector<std::string> traced, calls;

 private:
  std::shared_ptr<MovieClip> root_;
  std::map<const MovieClip*, int> frames_;
  std::map<std::pair<const DisplayObject*, int>, Value> props_;
};

class Avm1FakeHost : public ::testing::Test {
 protected:
  void run(const swfgen::Actions& a, const std::shared_ptr<MovieClip>& owner) {
    const auto bytes = a.bytes();
    vm.resetBudget(100000);
    vm.runBlock(bytes, owner);
  }
  FakeHost host;
  movie::avm1::Vm vm{host, 10};
};

TEST_F(Avm1FakeHost, FrameActionsMoveTheOwnersPlayhead) {
  struct Case {
    const char* what;
    swfgen::Actions actions;
    int frame;
    bool playing;
  };
  const Case cases[] = {
      {"gotoAndStop", swfgen::Actions().gotoFrame(4), 4, false},
      {"gotoAndStop past the end clamps", swfgen::Actions().gotoFrame(40), 9, false},
      {"gotoAndPlay by number", swfgen::Actions().push(3).gotoFrame2(true), 2, true},
      {"stop", swfgen::Actions().stop(), 0, false},
      {"stop then play", swfgen::Actions().stop().play(), 0, true},
      {"nextFrame stops", swfgen::Actions().nextFrame().nextFrame(), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto owner = host.clip("owner", 10);
    run(c.actions, owner);
    EXPECT_EQ(owner->frame, c.frame);
    EXPECT_EQ(owner->playing, c.playing);
  }
}

TEST_F(Avm1FakeHost, SetTargetResolvesThroughTheHost) {
  auto holder = host.clip("holder", 1, host.root().get());
  auto box = host.clip("box", 5, holder.get());
  run(swfgen::Actions().setTarget("/holder/box").gotoFrame(3).setTarget("").stop(), holder);
  EXPECT_EQ(box->frame, 3);
  EXPECT_FALSE(box->playing);
  EXPECT_FALSE(holder->playing);  // the empty target is the owner again
  EXPECT_TRUE(host.root()->playing);
  EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "resolve /holder/box"), host.calls.end());

  // An unknown target: the frame actions in its scope reach no clip.
  host.calls.clear();
  run(swfgen::Actions().setTarget("/nowhere").gotoFrame(2).setTarget(""), holder);
  EXPECT_EQ(box->frame, 3);
  EXPECT_EQ(host.root()->frame, 0);
  EXPECT_EQ(std::count_if(host.calls.begin(), host.calls.end(),
                          [](const std::string& c) { return c.starts_with("goTo"); }),
            0);
}

TEST_F(Avm1FakeHost, PropertiesGoThroughTheHost) {
  auto box = host.clip("box", 5, host.root().get());
  run(swfgen::Actions()
          .push("box")
          .push(0)
          .push(12.5)
          .setProperty()  // setProperty("box", _x, 12.5)
          .push("box")
          .push(0)
          .getProperty()
          .trace()  // getProperty("box", _x)
          .push("/box:_x")
          .getVariable()
          .trace()  // the same as a variable path
          .push("box")
          .push(1)
          .getProperty()
          .trace()  // never set: undefined
          .push("nowhere")
          .push(0)
          .getProperty()
          .trace()  // no such clip
          .push("box")
          .push(4)
          .getProperty()
          .trace(),  // _currentframe counts from 1
      host.root());
  EXPECT_EQ(host.traced, (std::vector<std::string>{"12.5", "12.5", "undefined", "undefined", "1"}));
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "set box 0"), 1);
}

}  // namespace
