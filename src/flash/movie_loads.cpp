#include "flash/movie_loads.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QUrl>

#include "flash/movie_source.h"

namespace flash {

namespace {

bool isWeb(const QUrl& u) {
  const QString s = u.scheme().toLower();
  return s == QLatin1String("http") || s == QLatin1String("https");
}

}  // namespace

LoadTarget resolveLoad(const std::string& url, const std::string& base) {
  LoadTarget t;
  const QString text = QString::fromStdString(url).trimmed();
  t.refused = true;
  if (text.isEmpty() || url.find('\0') != std::string::npos) return t;
  const MovieSource from = classifyMovie(QString::fromStdString(base));
  const QUrl asked(text);
  if (isWeb(asked)) {
    t.web = asked;
    t.refused = false;
    return t;
  }
  if (from.kind == MovieSource::Kind::Web) {
    // A web movie reads only from the web: relative to its own address.
    const QUrl resolved = from.url.resolved(asked);
    if (isWeb(resolved)) t.web = resolved;
    t.refused = t.web.isEmpty();
    return t;
  }
  if (from.kind != MovieSource::Kind::File || from.path.isEmpty()) return t;
  // A local movie reads files below its own folder, whatever ../ or links say.
  QString path;
  if (asked.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
    path = asked.toLocalFile();
  else if (asked.scheme().size() > 1)
    return t;  // another scheme: nothing to read
  else
    path = QString::fromStdString(url);
  // The query of "data.txt?x=1" is no part of a file name.
  if (const auto q = path.indexOf(QLatin1Char('?')); q >= 0 && asked.scheme().isEmpty()) path.truncate(q);
  const QString folder = QFileInfo(from.path).canonicalPath();
  if (folder.isEmpty()) return t;
  const QString candidate =
      QDir::isAbsolutePath(path) ? path : QDir(QFileInfo(from.path).absolutePath()).filePath(path);
  const QString real = QFileInfo(candidate).canonicalFilePath();
  const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  if (real.isEmpty() || !real.startsWith(inside)) {
    // A missing file below the folder is only missing; anything else is outside the rules.
    const QString named = QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    const QString lexicalFolder = QDir::cleanPath(QFileInfo(from.path).absolutePath()) + QLatin1Char('/');
    t.refused = !real.isEmpty() || !(named.startsWith(inside) || named.startsWith(lexicalFolder));
    if (t.refused)
      qWarning("movie: \"%s\" lies outside the movie's folder; not loaded", url.substr(0, 200).c_str());
    else
      qWarning("movie: \"%s\" is not there; not loaded", url.substr(0, 200).c_str());
    return t;
  }
  t.file = real;
  t.refused = false;
  return t;
}

std::string storageFolderFor(const QString& movie, const std::string& userDataFolder) {
  if (userDataFolder.empty()) return {};
  const MovieSource src = classifyMovie(movie);
  QString key;
  if (src.kind == MovieSource::Kind::File) {
    key = QFileInfo(src.path).canonicalFilePath();
    if (key.isEmpty()) key = QFileInfo(src.path).absoluteFilePath();
  } else if (src.kind == MovieSource::Kind::Web) {
    key = src.url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
  } else {
    return {};
  }
  const QByteArray id = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return userDataFolder + "shared/" + id.toStdString();
}

MovieLoads::MovieLoads(QObject* parent) : QObject(parent) {}

MovieLoads::~MovieLoads() { cancelAll(); }

void MovieLoads::cancelAll() {
  for (auto& r : running_) {
    if (!r) continue;
    QNetworkReply* reply = r;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
  running_.clear();
}

void MovieLoads::fetch(const movie::LoadRequest& request, movie::LoadAnswer answer) {
  const LoadTarget t = resolveLoad(request.url, request.base);
  if (!t.file.isEmpty()) {
    std::vector<std::uint8_t> bytes = readMovieFile(t.file);
    // readMovieFile gives nothing for a file it refuses; an empty file is empty data.
    if (bytes.empty() && QFileInfo(t.file).size() != 0) {
      answer(std::nullopt);
      return;
    }
    answer(std::move(bytes));
    return;
  }
  if (!t.web.isValid()) {
    answer(std::nullopt);
    return;
  }
  running_.remove_if([](const QPointer<QNetworkReply>& r) { return r.isNull(); });
  if (running_.size() >= static_cast<std::size_t>(kMaxScriptDownloads)) {
    qWarning("movie: more than %d downloads at once; \"%s\" not loaded", kMaxScriptDownloads,
             request.url.substr(0, 200).c_str());
    answer(std::nullopt);
    return;
  }
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest req(t.web);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  req.setMaximumRedirectsAllowed(5);
  req.setTransferTimeout(kDownloadTimeoutMs);
  QNetworkReply* reply = nullptr;
  if (request.post) {
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    reply = network_->post(req, QByteArray::fromStdString(request.body));
  } else {
    reply = network_->get(req);
  }
  running_.emplace_back(reply);
  auto done = std::make_shared<movie::LoadAnswer>(std::move(answer));
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 got, qint64 all) {
    if (got > kMaxMovieBytes || all > kMaxMovieBytes) {
      qWarning("movie: a loaded file is larger than %lld bytes; stopped",
               static_cast<long long>(kMaxMovieBytes));
      reply->abort();  // finished follows, with an error
    }
  });
  connect(reply, &QNetworkReply::finished, this, [reply, done] {
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || (status && status != 200)) {
      (*done)(std::nullopt);
      return;
    }
    const QByteArray bytes = reply->read(kMaxMovieBytes + 1);
    if (bytes.size() > kMaxMovieBytes) {
      (*done)(std::nullopt);
      return;
    }
    (*done)(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  });
}

}  // namespace flash
