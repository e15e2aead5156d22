/*
 * Draws a display tree with the project's renderer and an SVG text with rsvg-convert, then scores
 * how closely the two pictures agree. A test decodes its movie first, because the renderer reads
 * characters from the definition's library. The comparison skips pixels near the reference's
 * edges, and both pictures can be saved for inspection. A global test environment supplies the
 * QGuiApplication that font work needs.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

namespace rtest {

std::shared_ptr<const movie::Definition> decodeMovie(const swfgen::Movie& m) {
  std::vector<std::uint8_t> bytes = m.bytes();
  return movie::decode(bytes).movie;
}

QImage drawOurs(const movie::Definition& def, const movie::DisplayNode& root, movie::Quality q, int scale) {
  const movie::Rect& stage = def.header.frameSize;
  // Frame sizes are in twips, 20 to a pixel: 4000 x 3000 gives 200 x 150 at scale 1. The integer
  // division drops any part of a pixel.
  QImage img(stage.width() / 20 * scale, stage.height() / 20 * scale, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::black);
  movie::render::Renderer r(def.library);
  r.setQuality(q);
  QPainter p(&img);
  r.draw(p, root, stage, def.background, img.rect());
  p.end();
  return img;
}

QImage drawReference(const std::string& svg, int w, int h) {
  QTemporaryDir dir;
  std::string in = dir.filePath("scene.svg").toStdString();
  std::string out = dir.filePath("scene.png").toStdString();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // converter opens it.
  std::ofstream(in) << svg;
  QProcess p;
  p.start("rsvg-convert", {"-w", QString::number(w), "-h", QString::number(h), "-o",
                           QString::fromStdString(out), QString::fromStdString(in)});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  QImage img(QString::fromStdString(out));
  return img.convertToFormat(QImage::Format_ARGB32);
}

Match compare(const QImage& oursIn, const QImage& refIn, movie::Rgba bg, int tolerance, int edgeStep) {
  Match m;
  // Different sizes leave the score at 0 instead of reading outside one of the pictures.
  if (oursIn.size() != refIn.size()) return m;
  QImage ours = oursIn.convertToFormat(QImage::Format_ARGB32);
  QImage ref = refIn.convertToFormat(QImage::Format_ARGB32);
  auto dist = [](QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
  };
  QRgb background = qRgb(bg.r, bg.g, bg.b);
  int good = 0;
  for (int y = 0; y < ref.height(); ++y) {
    for (int x = 0; x < ref.width(); ++x) {
      QRgb r = ref.pixel(x, y);
      if (dist(r, background) > tolerance) ++m.inked;
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy) {
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= ref.width() || yy >= ref.height()) continue;
          edge = dist(ref.pixel(xx, yy), r) > edgeStep;
        }
      }
      if (edge) continue;
      ++m.compared;
      if (dist(ours.pixel(x, y), r) <= tolerance) ++good;
    }
  }
  // With every pixel masked the score is 0, so an empty comparison does not count as a match.
  m.fraction = m.compared ? double(good) / m.compared : 0;
  return m;
}

void keep(const std::string& name, const QImage& ours, const QImage& ref, const std::string& svg) {
  const char* bin = std::getenv("VFP_BINARY_DIR");
  QString dir = QString::fromUtf8(bin ? bin : ".") + "/render-test-output";
  QDir().mkpath(dir);
  QString base = dir + "/" + QString::fromStdString(name);
  ours.save(base + "-ours.png");
  ref.save(base + "-ref.png");
  std::ofstream((base + ".svg").toStdString()) << svg;
}

}  // namespace rtest

namespace {

// Device fonts need a QGuiApplication; gtest_main does not make one.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QGuiApplication keeps references to argc and argv, so both are members declared before app_
    // and outlive it.
    if (!QGuiApplication::instance()) app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    // Damaged JPEG data is tested on purpose: its warnings would bury the output.
    QLoggingCategory::setFilterRules("qt.gui.imageio.jpeg=false");
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "render_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

// GoogleTest takes ownership of the environment; registering it during static initialisation puts
// it in place before the tests run.
[[maybe_unused]] auto* const kGui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace
