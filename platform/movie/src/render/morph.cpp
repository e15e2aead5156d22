/*
 * Builds the shape between a morph's start and end by walking the start's events and blending each
 * edge with its counterpart in the end's edge list. Ratio 0 gives the start and 65535 the end.
 */
#include "morph.h"

namespace movie::render {
namespace {
double lerp(double a, double b, double t) { return a + (b - a) * t; }
}  // namespace

std::optional<MorphDefinition> decodeMorph(const TagRef& tag) { return readMorph(tag); }

ShapeModel morphAt(const MorphDefinition& def, std::uint16_t ratio) {
  double t = ratio / 65535.0;
  ParsedShape s;
  s.styleSets.push_back(interpolate(def.styles, t));
  s.events.reserve(def.start.events.size());
  // Counts edges only, as the end list holds no other events. A move therefore blends towards the
  // start point of the next end edge. Edges without a counterpart keep their start position.
  std::size_t k = 0;
  for (const ShapeEvent& ev : def.start.events) {
    ShapeEvent out = ev;
    if (!ev.isEdge) {
      if (ev.hasMove && k < def.end.size()) {
        out.mx = lerp(ev.mx, def.end[k].x0, t);
        out.my = lerp(ev.my, def.end[k].y0, t);
      }
      // There is a single blended style set, so no event may switch to another.
      out.newStyles = -1;
      s.events.push_back(out);
      continue;
    }
    if (k < def.end.size()) {
      const ShapeEvent& e = def.end[k];
      out.x0 = lerp(ev.x0, e.x0, t);
      out.y0 = lerp(ev.y0, e.y0, t);
      out.cx = lerp(ev.cx, e.cx, t);
      out.cy = lerp(ev.cy, e.cy, t);
      out.x1 = lerp(ev.x1, e.x1, t);
      out.y1 = lerp(ev.y1, e.y1, t);
      out.curve = ev.curve || e.curve;
    }
    ++k;
    s.events.push_back(out);
  }
  ShapeModel m = buildShape(s, Qt::OddEvenFill);
  m.bounds = {static_cast<Twips>(lerp(def.startBounds.xmin, def.endBounds.xmin, t)),
              static_cast<Twips>(lerp(def.startBounds.xmax, def.endBounds.xmax, t)),
              static_cast<Twips>(lerp(def.startBounds.ymin, def.endBounds.ymin, t)),
              static_cast<Twips>(lerp(def.startBounds.ymax, def.endBounds.ymax, t))};
  return m;
}

}  // namespace movie::render
