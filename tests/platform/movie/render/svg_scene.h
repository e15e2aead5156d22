#pragma once
// The reference side of the pixel tests: each scene is also written as SVG in twips and drawn
// by rsvg-convert. The SVG states the intended picture directly (regions, strokes, groups);
// colour transforms are worked out here on the colours, independently of the engine.
#include <QImage>
#include <string>
#include <vector>

#include "movie/types.h"
#include "swfgen/shape.h"

namespace rtest {

movie::Rgba tinted(movie::Rgba c, const movie::ColorTransform& cx);
QImage tinted(const QImage& img, const movie::ColorTransform& cx);

// Path data in twips.
std::string rectPath(double x, double y, double w, double h);
std::string circlePath(double cx, double cy, double r);
std::string matrixAttr(const movie::Matrix& m);

class Svg {
 public:
  Svg(int widthPx, int heightPx, movie::Rgba background);

  // Attribute text painting a fill ("fill" or "stroke" property) under a colour transform.
  // Bitmap fills take the bitmap's pixels (straight RGBA) or, for JPEG data, its bytes.
  std::string paint(const swfgen::FillStyle& f, const movie::ColorTransform& cx = {},
                    const char* prop = "fill", const QImage* bitmap = nullptr);
  void fillPath(const std::string& d, const swfgen::FillStyle& f, const movie::ColorTransform& cx = {},
                const QImage* bitmap = nullptr);
  void strokePath(const std::string& d, const swfgen::LineStyle& l, const movie::ColorTransform& cx = {});
  // An image placed one pixel per 20 twips, from encoded bytes (PNG or JPEG).
  void image(const QByteArray& encoded, const char* mime, int w, int h, bool clippedEdges = false);
  void open(const movie::Matrix& m, const std::string& clipId = {});
  void close();
  // A clip path (user space of where it is used), returns its id.
  std::string clip(const std::string& d, const movie::Matrix& m = {});
  void raw(const std::string& element) { body_ += element; }

  std::string document() const;

 private:
  std::string newId();
  int w_, h_;
  std::string defs_, body_;
  int next_ = 0;
};

}  // namespace rtest
