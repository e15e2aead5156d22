// Runs arbitrary bytes as the frame scripts of a small movie (a root with a named clip and a
// button), then drives it: frames, seeks, the mouse and keys. The first byte picks the SWF
// version, which changes the script rules; with its top bit set the rest is a whole movie
// file instead, so that damaged display lists, sprites and buttons meet the runtime too.
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "movie/decode/decoder.h"
#include "movie/runtime/player.h"

namespace {

void u16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void tag(std::vector<std::uint8_t>& out, unsigned code, const std::vector<std::uint8_t>& body) {
  u16(out, code << 6 | 0x3f);
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<std::uint8_t> movieAround(std::uint8_t version, std::span<const std::uint8_t> script) {
  std::vector<std::uint8_t> body = {0x50, 0x00, 0xc8, 0x00, 0x03, 0x20};  // RECT 0..400 twips
  body.push_back(0);
  body.push_back(12);  // 12 fps
  u16(body, 3);
  // A square shape (id 1): bounds 0..400 twips, no styles, no edges.
  tag(body, 2, {1, 0, 0x50, 0x00, 0xc8, 0x00, 0x03, 0x20, 0x00, 0x00, 0x00, 0x00});
  // A sprite (id 2): the shape, two frames.
  tag(body, 39,
      {2, 0, 2, 0, 0x86, 0x06, 0x06, 0x01, 0x00, 0x01, 0x00, 0x00, 0x40, 0x00, 0x40, 0x00, 0x00, 0x00});
  // A button (id 3): the shape in every state, script on release = the fuzz input.
  std::vector<std::uint8_t> button = {3, 0, 0, 0, 0, 0x0f, 1, 0, 1, 0, 0x00, 0x00, 0x00};
  button[3] = static_cast<std::uint8_t>(button.size() - 3);
  std::vector<std::uint8_t> cond = {0, 0, 0x08, 0x00};
  cond.insert(cond.end(), script.begin(), script.end());
  cond.push_back(0);
  button.insert(button.end(), cond.begin(), cond.end());
  tag(body, 34, button);
  // Frame 0: the clip named "a", the button, the script.
  tag(body, 26, {0x26, 1, 0, 2, 0, 0x00, 'a', 0});
  tag(body, 26, {0x06, 2, 0, 3, 0, 0x00});
  std::vector<std::uint8_t> action(script.begin(), script.end());
  action.push_back(0);
  tag(body, 12, action);
  tag(body, 1, {});
  tag(body, 12, action);
  tag(body, 1, {});
  tag(body, 1, {});
  tag(body, 0, {});
  std::vector<std::uint8_t> file = {'F', 'W', 'S', version};
  const auto len = static_cast<std::uint32_t>(body.size() + 8);
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool once = (qInstallMessageHandler(quiet), true);
  (void)once;
  if (size < 1 || size > 65536) return 0;
  std::vector<std::uint8_t> file;
  if (data[0] & 0x80) {
    file.assign(data + 1, data + size);
  } else {
    if (size > 4096) return 0;
    file = movieAround(static_cast<std::uint8_t>(4 + data[0] % 7), {data + 1, size - 1});
  }
  movie::DecodeLimits limits;
  limits.maxDecodedBytes = std::size_t{4} << 20;
  auto result = movie::decode(file, limits);
  if (!result.movie) return 0;
  movie::Player p(result.movie);
  p.setInstructionBudget(4000);
  // Every load gets this movie back, or nothing: loaded movies, levels and data (LoadVars,
  // XML, loadVariables read the same bytes as text) meet the fuzzed scripts too.
  movie::PlayerHooks hooks;
  hooks.load = [&file](const movie::LoadRequest& r, movie::LoadAnswer answer) {
    if (r.url.size() % 4 == 3)
      answer(std::nullopt);
    else
      answer(file);
  };
  p.setHooks(std::move(hooks));
  p.setUrl("/fuzz/movie.swf");
  p.start();
  p.advance();
  p.mouseMove(100, 100);
  p.mouseDown();
  p.mouseUp();
  p.keyPress(13);
  p.advance();
  p.gotoFrame(0);
  p.advance();
  p.gotoFrame(p.frameCount() - 1);
  p.mouseMove(2000, 2000);
  p.mouseLeave();
  (void)p.variable("a");
  return 0;
}
