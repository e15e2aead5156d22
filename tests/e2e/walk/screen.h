#pragma once
// What a person sees on the test's X display, read from screenshots, and the one window
// manager action that xdotool lacks (the close box).
#include <QImage>
#include <QRect>

#include <string>
#include <vector>

namespace walk {

// The whole screen, also kept as a PNG at `path` for whoever looks into a failure.
QImage Screenshot(const std::string& display, const std::string& path);

bool IsBlue(QRgb c);  // the moving box of the walk's movies
bool IsRed(QRgb c);
int DarkPixels(const QImage& img, const QRect& area);  // text in a label's area
int Colours(const QImage& img, const QRect& area);     // distinct colours, up to 64
// The share of `area` in which `test` holds, 0..1.
double Share(const QImage& img, const QRect& area, bool (*test)(QRgb));
// The left edge of the blue box on row `y` of `area`, relative to the area; -1 if none.
int BlueLeftEdge(const QImage& img, const QRect& area, int y);

// The words of a one-line label, left to right, each cropped to its columns with ink (the
// bold digits touch, so words, not characters, are what blank columns separate).
std::vector<QImage> Words(const QImage& img, const QRect& area);
// Whether the first `columns` columns of two words look alike (a shade of anti-aliasing apart).
bool SameStart(const QImage& a, const QImage& b, int columns);

// Asks a window to close as a window manager's close box does (WM_DELETE_WINDOW).
bool CloseWindow(const std::string& display, unsigned long window);

}  // namespace walk
