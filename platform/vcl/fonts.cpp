/*
 * Maps the designs' font names to installed families and builds fonts at a fixed pixel height, so
 * text keeps its designed size whatever the screen's resolution.
 */
#include "vcl/fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <cmath>

namespace vcl {

namespace {

// Fonts the designs name and that this platform lacks; both are small sans-serif faces.
const QStringList kDesignedSans = {"MS Sans Serif", "Tahoma", "MS Shell Dlg", "MS Shell Dlg 2", "Arial"};
const QStringList kReplacements = {"Liberation Sans", "DejaVu Sans"};

// Tries the replacements in order of preference; if neither is installed, the first name is
// returned anyway and Qt picks a match.
QString FirstInstalled() {
  const QStringList families = QFontDatabase::families();
  for (const QString& f : kReplacements)
    if (families.contains(f, Qt::CaseInsensitive)) return f;
  return kReplacements.front();
}

}  // namespace

void InstallFontMapping() {
  static bool done = false;
  if (done) return;
  done = true;
  for (const QString& f : kDesignedSans) QFont::insertSubstitutions(f, kReplacements);
}

QString MappedFamily(const std::string& family) {
  const QString f = QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
  if (f.isEmpty() || kDesignedSans.contains(f, Qt::CaseInsensitive)) {
    // Looked up once and kept, so the first call needs a running QGuiApplication, and fonts
    // installed later go unnoticed.
    static const QString installed = FirstInstalled();
    return installed;
  }
  return f;
}

// Rounds to nearest: 8 points are 10.67, so 11 pixels; 10 points are 13.33, so 13.
int PointsToPixels(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

QFont DesignFont(const std::string& family, int points, bool bold) {
  QFont f(MappedFamily(family));
  f.setPixelSize(PointsToPixels(points));
  f.setBold(bold);
  f.setStyleHint(QFont::SansSerif);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

QFont DefaultFont() { return DesignFont("MS Sans Serif", 8); }

}  // namespace vcl
