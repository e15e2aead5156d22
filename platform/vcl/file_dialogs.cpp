/*
 * Turns a dialog object's stored settings into a request, runs it through the seam and copies the
 * user's choice back. Nothing is stored unless the run succeeds, so a cancelled dialog keeps its
 * previous choice.
 */
#include "vcl/file_dialogs.h"

#include <QStringList>

#include "vcl/control.h"

namespace vcl {

QStringList ParseFilter(const std::string& filter) {
  const QStringList parts = ToQ(filter).split(QLatin1Char('|'));
  QStringList result;
  // Parts are taken in pairs; a last text without a pattern is dropped, and an empty filter gives
  // an empty list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (QString p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      p = p.trimmed();
      // The platform's "*.*" names every file, with or without a dot.
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
      if (!p.isEmpty()) patterns << p;
    }
    if (patterns.isEmpty()) continue;
    // "Flash|*.swf;*.spl" becomes "Flash (*.swf *.spl)".
    result << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

TOpenDialog::TOpenDialog(QObject* owner, const std::string& name) : QObject(owner) {
  if (!name.empty()) setObjectName(ToQ(name));
}

bool TOpenDialog::Execute() {
  FileDialogRequest r;
  r.kind = kind_;
  r.title = title_;
  r.filter = filter_;
  r.filterIndex = filterIndex_;
  r.initialDir = initialDir_;
  r.defaultExt = defaultExt_;
  r.fileName = fileName_;
  r.options = options_;
  if (!RunFileDialog(r) || r.files.empty()) return false;
  // The list is known to be non-empty here, so resize(1) can only cut extra files.
  if (!(options_ & ofAllowMultiSelect) || kind_ == FileDialogKind::Save) r.files.resize(1);
  files_.Clear();
  for (const auto& f : r.files) files_.Add(f);
  fileName_ = r.files.front();
  filterIndex_ = r.filterIndex;
  return true;
}

TSaveDialog::TSaveDialog(QObject* owner, const std::string& name) : TOpenDialog(owner, name) {
  kind_ = FileDialogKind::Save;
}

}  // namespace vcl
