#pragma once
// A private PulseAudio server with one null sink, reached by the program through ALSA's
// default device; the environment of this process (and so of the programs it starts)
// points at it while the object lives.
#include <QProcess>
#include <QTemporaryDir>

#include <string>

namespace walk {

class PulseServer {
 public:
  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool Up() const { return up_; }
  std::string Log() const;
  // The sink's raw volume (0..65536), the first channel's; -1 when unreadable.
  long Volume() const;
  bool SetVolume(long raw) const;

 private:
  QTemporaryDir dir_;
  QProcess server_;
  bool up_ = false;
};

}  // namespace walk
