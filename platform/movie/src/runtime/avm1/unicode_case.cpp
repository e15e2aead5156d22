// Case mapping and caseless comparison over all of Unicode, by Qt's tables. Kept apart from
// the script objects: Qt's headers define `slots` as a keyword.
#include "unicode_case.h"

#include <QString>

namespace movie::avm1 {

std::string changeCase(const std::string& utf8, bool upper) {
  const QString s = QString::fromStdString(utf8);
  return (upper ? s.toUpper() : s.toLower()).toStdString();
}

int compareCaseless(const std::string& a, const std::string& b) {
  const int c = QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace movie::avm1
