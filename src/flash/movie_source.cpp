#include "flash/movie_source.h"
#include <QDir>
#include <QFileInfo>

#include <QFile>

namespace flash {

MovieSource classifyMovie(const QString& movie) {
  MovieSource s;
  const QString text = movie.trimmed();
  if (text.isEmpty()) return s;
  const QUrl url(text);
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("file")) {
    s.kind = MovieSource::Kind::File;
    s.path = url.toLocalFile();
  } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    s.kind = MovieSource::Kind::Web;
    s.url = url;
  } else if (scheme.size() <= 1) {
    // No scheme (or a one-letter one, as a drive letter would read): a path as written.
    s.kind = MovieSource::Kind::File;
    s.path = movie;
  }
  return s;
}

std::vector<std::uint8_t> readMovieFile(const QString& path) {
  QFile f(path);
  if (path.isEmpty() || !f.open(QIODevice::ReadOnly) || f.size() > kMaxMovieFileBytes) return {};
  const QByteArray bytes = f.read(kMaxMovieFileBytes + 1);
  if (bytes.size() > kMaxMovieFileBytes) return {};
  return {bytes.begin(), bytes.end()};
}

QString streamPath(const QString& url, const QString& movieFolder) {
  if (url.isEmpty()) return {};
  const QUrl u(url);
  QString path;
  const QString scheme = u.scheme().toLower();
  if (scheme == QLatin1String("file")) {
    path = u.toLocalFile();
  } else if (scheme.size() > 1) {
    return {};  // a web address
  } else if (QDir::isAbsolutePath(url)) {
    path = url;
  } else if (!movieFolder.isEmpty()) {
    path = QDir(movieFolder).filePath(url);
  }
  return !path.isEmpty() && QFileInfo(path).isFile() ? QDir::cleanPath(path) : QString();
}

QUrl streamUrl(const QString& url, const QUrl& movieUrl) {
  QUrl u(url);
  if (u.isRelative() && movieUrl.isValid()) u = movieUrl.resolved(u);
  const QString scheme = u.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? u : QUrl();
}

}  // namespace flash
