/*
 * Runs the ffmpeg command to encode a test pattern and to decode a file into raw pictures, and
 * measures how far two pictures are apart. A test writes a file, loads its reference frames and
 * compares them with the engine's own output.
 */
#include "video_support.h"

#include <cmath>
#include <cstdlib>

#include "test_support.h"

namespace video_test {

bool writeTestVideo(const std::string& path, const std::string& codec, int width, int height, int frames,
                    const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {
      "ffmpeg",
      "-hide_banner",
      "-loglevel",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=2",
      "-frames:v",
      std::to_string(frames),
      "-c:v",
      codec,
      "-g",
      "5"};
  // The extra options follow the defaults and precede the output path, so ffmpeg applies them to
  // the output.
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(path);
  return sound_test::run(argv);
}

std::vector<QImage> referenceFrames(const std::string& path, int width, int height) {
  const std::string raw = path + ".bgra";
  std::vector<QImage> out;
  if (!sound_test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-f", "rawvideo",
                        "-pix_fmt", "bgra", raw}))
    return out;
  const auto bytes = sound_test::readFile(raw);
  // Raw video carries no header, so width and height must be those of the file; a cut last frame
  // is dropped.
  const std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 4;
  for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    // On a little-endian machine the bytes B, G, R, A are RGB32's layout.
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      std::copy_n(bytes.data() + at + std::size_t(y) * std::size_t(width) * 4, std::size_t(width) * 4,
                  img.scanLine(y));
    out.push_back(img);
  }
  return out;
}

double meanDifference(const QImage& a0, const QImage& b0) {
  // 255 is the largest possible result, so a mismatch can't pass as similar. Refusing null
  // pictures also avoids dividing by zero.
  if (a0.size() != b0.size() || a0.isNull()) return 255;
  const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      sum += std::abs(qRed(ra[x]) - qRed(rb[x])) + std::abs(qGreen(ra[x]) - qGreen(rb[x])) +
             std::abs(qBlue(ra[x]) - qBlue(rb[x]));
  }
  return sum / (3.0 * a.width() * a.height());
}

}  // namespace video_test
