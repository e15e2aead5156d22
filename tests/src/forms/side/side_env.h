#pragma once
// The program's five windows, created once for the whole test program in start-up order
// (with a mixer held in memory and a movie control that records what it is asked to open),
// and small helpers shared by the tests of the side windows.
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "flash/TShockwaveFlash.h"
#include "vcl/dialogs_seam.h"

namespace side_test {

// The real control; it also keeps every Movie written, in order.
class RecordingFlash : public TShockwaveFlash {
 public:
  using TShockwaveFlash::TShockwaveFlash;
  std::vector<std::string> movies;
  void SetMovie(const QString& movie) override {
    movies.push_back(movie.toStdString());
    TShockwaveFlash::SetMovie(movie);
  }
};

RecordingFlash& Flash();

// Hides the side windows and forgets what earlier tests did to them.
void ResetWindows();

// Every message box shown while it lives, answered with OK.
class MessageLog {
 public:
  MessageLog();
  std::vector<vcl::MessageBoxRequest> boxes;
  std::vector<std::string> Texts() const;

 private:
  vcl::ScopedMessageBoxHandler handler_;
};

// Lets messages run until done() holds or timeoutMs has passed; returns done().
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
// Lets messages run for about ms milliseconds.
void Pump(int ms);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);

// An uncompressed movie of `frames` frames, written with the test movie writer.
std::string MovieBytes(int frames);
std::string WriteMovie(const QTemporaryDir& dir, const std::string& name, int frames);

std::string Path(const QTemporaryDir& dir, const std::string& name);

}  // namespace side_test
