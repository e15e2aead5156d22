#include "flash/movie_source.h"
#include <QDir>
#include <QFileInfo>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty() || name.contains('\0')) return {};
  // O_NONBLOCK: a pipe or device must not hold the window at the open; only a regular file
  // is read (a pipe would block the read, a device might never end it).
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    qWarning("movie: %s is not a regular file; not loaded", name.constData());
    return {};
  }
  if (st.st_size > kMaxMovieFileBytes) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      // The file may have grown since fstat; read on up to the limit.
      if (bytes.size() > static_cast<std::size_t>(kMaxMovieFileBytes)) return {};
      bytes.resize(
          std::min<std::size_t>(bytes.size() + 65536, static_cast<std::size_t>(kMaxMovieFileBytes) + 1));
    }
    const ssize_t r = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return {};
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  bytes.resize(done);
  return bytes;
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
