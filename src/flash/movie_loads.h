#pragma once
// What a playing movie's scripts load (loadMovie, loadVariables, LoadVars, XML): local files
// below the folder of the movie that asks, and http(s) addresses with the control's download
// rules (safe redirects only, a time limit, a size cap). Nothing else is read.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <list>

#include "movie/runtime/player.h"

namespace flash {

inline constexpr int kMaxScriptDownloads = 16;  // at once; further ones are refused

// Where a load may read: a local file (canonical path) or a web address; neither when refused.
struct LoadTarget {
  QString file;
  QUrl web;
  bool refused = false;  // the rules forbid it (not merely a file that is missing)
};
// `url` relative to `base` (the asking movie's address) under the rules above.
LoadTarget resolveLoad(const std::string& url, const std::string& base);

// Where a movie keeps its SharedObjects: a folder of its own under the per-user data folder,
// named after the movie's canonical path (or its address); "" without a data folder.
std::string storageFolderFor(const QString& movie, const std::string& userDataFolder);

class MovieLoads : public QObject {
 public:
  explicit MovieLoads(QObject* parent = nullptr);
  ~MovieLoads() override;
  // Answers local files at once, downloads when they end; refused or failed: nullopt.
  void fetch(const movie::LoadRequest& request, movie::LoadAnswer answer);
  void cancelAll();  // a new movie: the old one's downloads stop and are never answered

 private:
  QNetworkAccessManager* network_ = nullptr;
  std::list<QPointer<QNetworkReply>> running_;
};

}  // namespace flash
