// Arbitrary bytes as an ABC block: parsed and checked; a block that passes is loaded and its
// entry script run under a small budget, and the document class of its first class
// constructed, as a movie would.
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "avm2/abc.h"
#include "avm2/vm.h"
#include "script_host.h"

namespace {

class Host final : public movie::ScriptHost {
 public:
  int rootFrameCount() const override { return 3; }
  int rootCurrentFrame() const override { return frame; }
  void rootPlay() override {}
  void rootStop() override {}
  void rootGoto(int f, bool) override { frame = f < 0 ? 0 : f > 2 ? 2 : f; }
  void trace(const std::string&) override {}
  void openUrl(const std::string&, const std::string&) override {}
  void fsCommand(const std::string&, const std::string&) override {}
  std::string quality() const override { return "HIGH"; }
  void setQuality(const std::string&) override {}
  double stageWidth() const override { return 400; }
  double stageHeight() const override { return 300; }
  double frameRate() const override { return 24; }
  double clockMs() const override { return clock; }
  double mouseX() const override { return 0; }
  double mouseY() const override { return 0; }
  bool keyIsDown(int) const override { return false; }
  int frame = 0;
  double clock = 0;
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (qInstallMessageHandler(quiet), true);
  (void)installed;
  auto parsed = movie::avm2::parseAbc(std::span(data, size));
  if (!parsed.file) return 0;
  Host host;
  movie::avm2::Vm vm(host);
  vm.resetBudget(20000);
  std::string error;
  try {
    vm.load(*parsed.file, false, error);
    for (int tick = 0; tick < 3; ++tick) {
      vm.resetBudget(20000);
      host.clock += 100;
      vm.runTimers();
    }
  } catch (const movie::avm2::Thrown&) {
  } catch (const movie::avm2::Abort&) {
  }
  return 0;
}
