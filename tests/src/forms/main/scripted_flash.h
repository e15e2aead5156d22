#pragma once
// A movie control for tests: records every operation in order and answers as the test
// sets it up. Frame numbers are kept as given (no clamping) unless `clampGoto` is set.
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "flash/TShockwaveFlash.h"

class ScriptedFlash : public TShockwaveFlash {
 public:
  explicit ScriptedFlash(QWidget* parent = nullptr) : TShockwaveFlash(parent) {}

  // The script.
  QString movie;
  int frameCount = 0;
  bool playing = false;
  int currentFrame = 0;
  bool gotoMovesFrame = true;  // GotoFrame sets currentFrame
  bool clampGoto = false;      // ... clamped into 0..frameCount-1
  bool playSetsPlaying = true;
  // Frame counts by movie path, for loads of several movies.
  std::function<int(const QString&)> frameCountOf;
  // Runs inside an operation, after it is recorded (e.g. to simulate nested events).
  std::function<void(const std::string&)> onCall;

  // The record.
  std::vector<std::string> calls;
  std::vector<int> gotos;
  std::vector<QString> qualities;

  void Clear() {
    calls.clear();
    gotos.clear();
    qualities.clear();
  }
  // The calls without the reads, which the handlers may repeat freely.
  std::vector<std::string> Actions() const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
      if (c != "FrameCount" && c != "CurrentFrame" && c != "Playing" && c != "Movie?") {
        out.push_back(c);
      }
    }
    return out;
  }

  QString Movie() const override {
    Note("Movie?");
    return movie;
  }
  void SetMovie(const QString& m) override {
    movie = m;
    if (frameCountOf) {
      frameCount = frameCountOf(m);
    }
    Note("Movie=" + m.toStdString());
  }
  int FrameCount() const override {
    Note("FrameCount");
    return frameCount;
  }
  bool Playing() const override {
    Note("Playing");
    return playing;
  }
  QString Quality2() const override { return qualities.empty() ? QString() : qualities.back(); }
  void SetQuality2(const QString& q) override {
    qualities.push_back(q);
    Note("Quality2=" + q.toStdString());
  }
  void Play() override {
    if (playSetsPlaying) {
      playing = true;
    }
    Note("Play");
  }
  void Stop() override {
    playing = false;
    Note("Stop");
  }
  void StopPlay() override {
    playing = false;
    Note("StopPlay");
  }
  void GotoFrame(int frame) override {
    gotos.push_back(frame);
    if (gotoMovesFrame) {
      currentFrame = frame;
      if (clampGoto) {
        currentFrame = std::max(0, std::min(frame, frameCount - 1));
      }
    }
    Note("GotoFrame(" + std::to_string(frame) + ")");
  }
  int CurrentFrame() override {
    Note("CurrentFrame");
    return currentFrame;
  }
  void RunPrimaryVerb() override { Note("RunPrimaryVerb"); }

 private:
  void Note(const std::string& c) const {
    auto* self = const_cast<ScriptedFlash*>(this);
    self->calls.push_back(c);
    if (self->onCall) {
      self->onCall(c);
    }
  }
};
