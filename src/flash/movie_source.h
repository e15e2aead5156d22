#pragma once
// Where the control's Movie text points: a local file (a path or a file: URL), a web address
// (http:, https:), or nothing it can open.
#include <QString>
#include <QUrl>
#include <cstdint>
#include <vector>

namespace flash {

// Limits on what the control reads.
inline constexpr qint64 kMaxMovieFileBytes = qint64{256} << 20;  // local files (the decoder's limit)
inline constexpr qint64 kMaxMovieBytes = qint64{64} << 20;       // downloads
inline constexpr int kDownloadTimeoutMs = 30000;                 // a whole download

struct MovieSource {
  enum class Kind { None, File, Web };
  Kind kind = Kind::None;
  QString path;  // File
  QUrl url;      // Web
};

MovieSource classifyMovie(const QString& movie);

// The file's bytes; empty when it cannot be read or is larger than kMaxMovieFileBytes.
std::vector<std::uint8_t> readMovieFile(const QString& path);

// Where a movie's NetStream.play(url) finds its FLV file: a file: URL or an absolute path as
// it stands, a relative one in the movie's folder (none for a downloaded movie). Empty for
// web addresses (not played) and for anything that is not a regular file.
QString streamPath(const QString& url, const QString& movieFolder);
// The web address of a NetStream's FLV file: an http or https URL as it stands, a relative
// one against a downloaded movie's address; invalid for anything else.
QUrl streamUrl(const QString& url, const QUrl& movieUrl);

}  // namespace flash
