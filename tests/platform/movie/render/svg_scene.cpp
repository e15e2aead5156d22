#include "svg_scene.h"

#include <QBuffer>
#include <algorithm>
#include <cstdio>

namespace rtest {
namespace {

std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string rgbText(movie::Rgba c) {
  return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

std::string pngUri(const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.convertToFormat(QImage::Format_ARGB32).save(&buf, "PNG");
  return "data:image/png;base64," + bytes.toBase64().toStdString();
}

}  // namespace

movie::Rgba tinted(movie::Rgba c, const movie::ColorTransform& cx) {
  auto ch = [](int v, int mul, int add) {
    return static_cast<std::uint8_t>(std::clamp(v * mul / 256 + add, 0, 255));
  };
  return {ch(c.r, cx.rm, cx.ra), ch(c.g, cx.gm, cx.ga), ch(c.b, cx.bm, cx.ba), ch(c.a, cx.am, cx.aa)};
}

QImage tinted(const QImage& src, const movie::ColorTransform& cx) {
  QImage img = src.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      QRgb p = img.pixel(x, y);
      movie::Rgba c =
          tinted(movie::Rgba{static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                             static_cast<std::uint8_t>(qBlue(p)), static_cast<std::uint8_t>(qAlpha(p))},
                 cx);
      img.setPixel(x, y, qRgba(c.r, c.g, c.b, c.a));
    }
  }
  return img;
}

std::string rectPath(double x, double y, double w, double h) {
  return "M" + num(x) + " " + num(y) + " h" + num(w) + " v" + num(h) + " h" + num(-w) + " Z ";
}

std::string circlePath(double cx, double cy, double r) {
  return "M" + num(cx - r) + " " + num(cy) + " a" + num(r) + " " + num(r) + " 0 1 0 " + num(2 * r) + " 0 a" +
         num(r) + " " + num(r) + " 0 1 0 " + num(-2 * r) + " 0 Z ";
}

std::string matrixAttr(const movie::Matrix& m) {
  return "matrix(" + num(m.a) + " " + num(m.b) + " " + num(m.c) + " " + num(m.d) + " " + num(m.tx) + " " +
         num(m.ty) + ")";
}

Svg::Svg(int widthPx, int heightPx, movie::Rgba background) : w_(widthPx), h_(heightPx) {
  body_ += "<rect x=\"0\" y=\"0\" width=\"" + num(w_ * 20) + "\" height=\"" + num(h_ * 20) + "\" fill=\"" +
           rgbText(background) + "\"/>\n";
}

std::string Svg::newId() { return "p" + std::to_string(++next_); }

std::string Svg::paint(const swfgen::FillStyle& f, const movie::ColorTransform& cx, const char* prop,
                       const QImage* bitmap) {
  std::string p = prop;
  using T = swfgen::FillStyle;
  if (f.type == T::Solid) {
    movie::Rgba c = tinted(f.color, cx);
    return p + "=\"" + rgbText(c) + "\" " + p + "-opacity=\"" + num(c.a / 255.0) + "\" ";
  }
  std::string id = newId();
  if (f.type == T::Linear || f.type == T::Radial || f.type == T::Focal) {
    const char* spread = f.spread == 1 ? "reflect" : f.spread == 2 ? "repeat" : "pad";
    if (f.type == T::Linear) {
      defs_ += "<linearGradient id=\"" + id +
               "\" gradientUnits=\"userSpaceOnUse\" x1=\"-1\" y1=\"0\" x2=\"1\" y2=\"0\"";
    } else {
      defs_ += "<radialGradient id=\"" + id +
               "\" gradientUnits=\"userSpaceOnUse\" cx=\"0\" cy=\"0\" r=\"1\" fx=\"" +
               num(f.type == T::Focal ? f.focalPoint : 0) + "\" fy=\"0\"";
    }
    // The gradient square as a unit square: rsvg leaves out repeating gradients whose
    // vector it finds tiny next to their transform.
    movie::Matrix unit = f.matrix;
    for (double* v : {&unit.a, &unit.b, &unit.c, &unit.d}) *v *= 16384;
    defs_ += " spreadMethod=\"" + std::string(spread) + "\" gradientTransform=\"" + matrixAttr(unit) + "\">";
    for (const auto& s : f.stops) {
      movie::Rgba c = tinted(s.color, cx);
      defs_ += "<stop offset=\"" + num(s.ratio / 255.0) + "\" stop-color=\"" + rgbText(c) +
               "\" stop-opacity=\"" + num(c.a / 255.0) + "\"/>";
    }
    defs_ += f.type == T::Linear ? "</linearGradient>\n" : "</radialGradient>\n";
  } else if (bitmap) {
    bool smooth = f.type == T::BitmapRepeat || f.type == T::BitmapClip;
    QImage img = tinted(*bitmap, cx);
    // rsvg smooths pattern images whatever image-rendering says: blocks of 8x8 copies keep the
    // pixels hard at any scale down to 1/8.
    QImage data =
        smooth ? img
               : img.scaled(img.width() * 8, img.height() * 8, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    defs_ += "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"" +
             num(img.width()) + "\" height=\"" + num(img.height()) + "\" patternTransform=\"" +
             matrixAttr(f.matrix) + "\"><image x=\"0\" y=\"0\" width=\"" + num(img.width()) + "\" height=\"" +
             num(img.height()) + "\" preserveAspectRatio=\"none\"" +
             (smooth ? "" : " style=\"image-rendering:pixelated\"") + " href=\"" + pngUri(data) +
             "\"/></pattern>\n";
  }
  return p + "=\"url(#" + id + ")\" ";
}

void Svg::fillPath(const std::string& d, const swfgen::FillStyle& f, const movie::ColorTransform& cx,
                   const QImage* bitmap) {
  body_ += "<path d=\"" + d + "\" fill-rule=\"evenodd\" " + paint(f, cx, "fill", bitmap) + "/>\n";
}

void Svg::strokePath(const std::string& d, const swfgen::LineStyle& l, const movie::ColorTransform& cx) {
  const char* cap = l.startCap == 1 ? "butt" : l.startCap == 2 ? "square" : "round";
  const char* join = l.join == 1 ? "bevel" : l.join == 2 ? "miter" : "round";
  swfgen::FillStyle solid;
  solid.color = l.color;
  body_ += "<path d=\"" + d + "\" fill=\"none\" " + paint(l.fill ? *l.fill : solid, cx, "stroke") +
           "stroke-width=\"" + num(std::max<double>(l.width, 20)) + "\" stroke-linecap=\"" + cap +
           "\" stroke-linejoin=\"" + join + "\" stroke-miterlimit=\"" + num(l.miterLimit) + "\"" +
           (l.noHScale ? " vector-effect=\"non-scaling-stroke\"" : "") + "/>\n";
}

void Svg::image(const QByteArray& encoded, const char* mime, int w, int h, bool) {
  body_ += "<image x=\"0\" y=\"0\" width=\"" + num(w * 20) + "\" height=\"" + num(h * 20) +
           "\" preserveAspectRatio=\"none\" href=\"data:" + mime + ";base64," +
           encoded.toBase64().toStdString() + "\"/>\n";
}

void Svg::open(const movie::Matrix& m, const std::string& clipId) {
  body_ += "<g transform=\"" + matrixAttr(m) + "\"" +
           (clipId.empty() ? "" : " clip-path=\"url(#" + clipId + ")\"") + ">\n";
}

void Svg::close() { body_ += "</g>\n"; }

std::string Svg::clip(const std::string& d, const movie::Matrix& m) {
  std::string id = newId();
  defs_ += "<clipPath id=\"" + id + "\" clipPathUnits=\"userSpaceOnUse\"><path d=\"" + d + "\" transform=\"" +
           matrixAttr(m) + "\" clip-rule=\"evenodd\"/></clipPath>\n";
  return id;
}

std::string Svg::document() const {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(w_) + "\" height=\"" + num(h_) +
         "\" viewBox=\"0 0 " + num(w_ * 20) + " " + num(h_ * 20) + "\">\n<defs>\n" + defs_ + "</defs>\n" +
         body_ + "</svg>\n";
}

}  // namespace rtest
