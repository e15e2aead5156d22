// The font mapping. The designed fonts "MS Sans Serif" and "Tahoma" are not on this
// platform; they are drawn with Liberation Sans (fonts-liberation), falling back to
// DejaVu Sans (fonts-dejavu-core), at the designed pixel height: points * 96 / 72,
// so 8 points = 11 pixels. Cyrillic is covered by both.
//   QFont f = vcl::DesignFont("MS Sans Serif", 8, /*bold*/ true);
#pragma once

#include <QFont>
#include <QString>
#include <string>

namespace vcl {

// Registers the substitutions once (TApplication does this).
void InstallFontMapping();
// The family actually used for a designed family name.
QString MappedFamily(const std::string& family);
// Pixel height for a point size at 96 dots per inch (8 -> 11).
int PointsToPixels(int points);
QFont DesignFont(const std::string& family, int points, bool bold = false);
// The form default: "MS Sans Serif", 8 points.
QFont DefaultFont();

}  // namespace vcl
