#pragma once
// The pen both script engines draw with: segments, fills and strokes go into a clip's
// DrawingLayer as the drawing APIs of ActionScript 1/2 (MovieClip) and 3 (Graphics) make
// them. Coordinates are twips, already cut to range by the caller.
#include <optional>

#include "display_object.h"

namespace movie::rt {

// One drawing holds at most this many segments; later drawing in it is not done.
constexpr std::size_t kMaxDrawingSegments = 100000;

// A new revision (the renderer's cache key) and the heap count brought up to date.
void drawingChanged(DrawingLayer& d);
// Whether `more` segments still fit under the segment cap.
bool drawingRoom(const DrawingLayer& d, std::size_t more = 1);
// Adds one segment to the open fill and stroke, starting a stroke of the line style.
void addSegment(DrawingLayer& d, const DrawingSegment& s);
// moveTo: a move inside a fill starts a subpath there (it closes by itself).
void penMove(DrawingLayer& d, double x, double y);
// Closes the open fill back to where it began, stroking the closing edge too.
void closeFill(DrawingLayer& d);
// Starts a fill at the pen (closing the open one); `fill` none starts none.
void openFill(DrawingLayer& d, std::optional<DrawingFill> fill);
// A new line style (none: edges are not stroked); the next edge starts a new stroke.
void setLineStyle(DrawingLayer& d, std::optional<DrawingLine> line);
// A cubic Bézier from the pen, as quadratic pieces (the model holds quadratics only).
void penCubic(DrawingLayer& d, double c1x, double c1y, double c2x, double c2y, double x, double y);
// Closed figures as subpaths of their own: a rectangle, an ellipse in the box (x, y, w, h),
// and a rectangle with elliptic corners of ew x eh.
void penRect(DrawingLayer& d, double x, double y, double w, double h);
void penEllipse(DrawingLayer& d, double x, double y, double w, double h);
void penRoundRect(DrawingLayer& d, double x, double y, double w, double h, double ew, double eh);

}  // namespace movie::rt
