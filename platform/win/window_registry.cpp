/*
 * Lets another process of the same user list this process's windows and ask one of them to close,
 * over a local socket named after the pid. Registering a window opens the socket if it is not open
 * yet; a connection is then checked for its user, and ServeRequest reads one line, asks the single
 * Registry and closes the connection. The in-process entry points at the end reach the same
 * Registry without a socket. No lock guards it, so calls belong on the thread whose event loop
 * serves the socket.
 */
#include "win/window_registry.h"

#include "win/runtime_folder.h"
#include "win/window_protocol.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QVariant>

#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace win {

namespace {

struct Window {
  CaptionGetter caption;
  CloseHandler onClose;
};

// Asks the kernel who is at the other end of the socket, so the answer does not depend on anything
// the peer sends. A failed query counts as a stranger.
bool PeerIsSameUser(qintptr fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// Serves one connection: reads one request line, answers it, closes.
void ServeRequest(QLocalSocket* socket);

// Each id in order_ has its entry in windows_: the map finds a window by id, the vector keeps
// registration order. Both must change together.
class Registry {
 public:
  std::uint32_t Add(CaptionGetter caption, CloseHandler onClose) {
    const std::uint32_t id = nextId_++;
    windows_.emplace(id, Window{std::move(caption), std::move(onClose)});
    order_.push_back(id);
    if (!server_) Listen();
    return id;
  }

  void Remove(std::uint32_t id) {
    windows_.erase(id);
    std::erase(order_, id);
  }

  void Clear() {
    windows_.clear();
    order_.clear();
    StopListening();
  }

  std::vector<std::pair<std::uint32_t, std::string>> List() const {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto id : order_) {
      const auto it = windows_.find(id);
      // The caption getter runs in the middle of this walk over order_, so it must not register or
      // remove windows.
      if (it != windows_.end()) out.emplace_back(id, it->second.caption ? it->second.caption() : "");
    }
    return out;
  }

  bool Close(std::uint32_t id) {
    const auto it = windows_.find(id);
    if (it == windows_.end()) return false;
    const CloseHandler handler = it->second.onClose;  // the handler may unregister itself
    try {
      if (handler) handler();
    } catch (const std::exception& e) {
      // An exception must not unwind through the event loop; the sender is answered anyway.
      std::fprintf(stderr, "close handler failed: %s\n", e.what());
    }
    // True says that the window existed, even when its handler threw.
    return true;
  }

  std::string Endpoint() const { return server_ ? path_ : std::string(); }

 private:
  void Listen() {
    auto* app = QCoreApplication::instance();
    if (!app) return;  // no event loop to serve on; a later registration retries
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return;
    // Set before listening is known to work; Endpoint() goes by server_, so the path is not
    // reported if a step below fails.
    path_ = folder + detail::kSocketPrefix + std::to_string(::getpid()) + detail::kSocketSuffix;
    ::unlink(path_.c_str());  // a file left by an earlier process that had our pid
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(QString::fromStdString(path_))) return;
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [s = server.get()] {
      while (QLocalSocket* socket = s->nextPendingConnection()) {
        if (!PeerIsSameUser(socket->socketDescriptor())) {
          socket->abort();
          socket->deleteLater();
          continue;
        }
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] { ServeRequest(socket); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The request may have arrived before readyRead was connected, and no further signal need
        // come for it.
        if (socket->canReadLine()) ServeRequest(socket);
      }
    });
    // The server must go before the application object does.
    QObject::connect(app, &QObject::destroyed, [this] { StopListening(); });
    // Stored once listening has succeeded, so a null server_ means that no socket is open and the
    // next Add tries again.
    server_ = std::move(server);
  }

  void StopListening() {
    if (server_) {
      server_->close();  // also removes the socket file
      server_.reset();
    }
    path_.clear();
  }

  std::map<std::uint32_t, Window> windows_;
  std::vector<std::uint32_t> order_;
  std::uint32_t nextId_ = 1;
  std::unique_ptr<QLocalServer> server_;
  std::string path_;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void ServeRequest(QLocalSocket* socket) {
  // One request per connection: later readyRead signals find the mark and do nothing.
  if (socket->property("vfpServed").toBool()) return;
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > 256) socket->abort();  // no request is that long
    return;
  }
  // Marked before the request is carried out, since a close handler running a nested event loop
  // can let readyRead call this function again.
  socket->setProperty("vfpServed", true);
  const std::string line = socket->readLine(256).trimmed().toStdString();
  const std::string prefix = std::string(detail::kProtocol) + ' ';
  std::string reply;
  if (line == prefix + "LIST") {
    const auto windows = TheRegistry().List();
    // Windows (1, "Main") and (2, "") give "VFP-WIN/1 2\n1 4\nMain2 0\n". The byte length is what
    // separates a caption from the next entry, so a caption may itself contain line breaks.
    reply = std::string(detail::kProtocol) + ' ' + std::to_string(windows.size()) + '\n';
    for (const auto& [id, caption] : windows)
      reply += std::to_string(id) + ' ' + std::to_string(caption.size()) + '\n' + caption;
  } else if (line.rfind(prefix + "CLOSE ", 0) == 0) {
    std::uint32_t id = 0;
    try {
      // The prefix has 10 characters and "CLOSE " 6, so "VFP-WIN/1 CLOSE 3" is read from position
      // 16, giving 3.
      id = static_cast<std::uint32_t>(std::stoul(line.substr(prefix.size() + 6)));
    } catch (const std::exception&) {
      // Numbering starts at 1, so 0 matches no window and the sender gets "NONE".
      id = 0;
    }
    // The socket may go while the handler runs a nested loop; keep only a guarded pointer.
    QPointer<QLocalSocket> guard(socket);
    const bool found = TheRegistry().Close(id);
    if (!guard) return;
    reply = found ? "DONE\n" : "NONE\n";
  }
  // An unknown request leaves the reply empty and is answered by the disconnect alone.
  if (!reply.empty()) {
    socket->write(reply.data(), static_cast<qint64>(reply.size()));
    socket->flush();
  }
  socket->disconnectFromServer();
}

}  // namespace

std::uint32_t RegisterWindow(CaptionGetter caption, CloseHandler onClose) {
  return TheRegistry().Add(std::move(caption), std::move(onClose));
}

void UnregisterWindow(std::uint32_t id) { TheRegistry().Remove(id); }

void UnregisterAllWindows() { TheRegistry().Clear(); }

std::string WindowEndpoint() { return TheRegistry().Endpoint(); }

namespace detail {

std::vector<std::pair<std::uint32_t, std::string>> LocalWindows() { return TheRegistry().List(); }

bool LocalClose(std::uint32_t id) { return TheRegistry().Close(id); }

}  // namespace detail

}  // namespace win
