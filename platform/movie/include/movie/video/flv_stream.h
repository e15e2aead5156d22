#pragma once
// An FLV file as a NetStream plays it: the video pictures for the stream's time (decoded from
// the key frame before a seek target), its metadata and cue points, and the status events
// the script sees, in order. The bytes may grow (a download in progress).
#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "movie/video/frame_decoder.h"
#include "movie/video_source.h"

namespace movie::video {

// One script-data value as the script sees it (nested objects and arrays are left out).
using FlvValue = std::variant<double, bool, std::string>;
using FlvObject = std::map<std::string, FlvValue>;

struct FlvEvent {
  enum class Kind { Status, MetaData, CuePoint };
  Kind kind = Kind::Status;
  std::string code;  // status: "NetStream.Play.Start", ...
  std::string level = "status";
  FlvObject data;  // metadata, cue point
};

class FlvStream final : public VideoSource {
 public:
  FlvStream();
  ~FlvStream() override;
  FlvStream(const FlvStream&) = delete;
  FlvStream& operator=(const FlvStream&) = delete;

  // More bytes of the file (all at once for a local file). `total`: the file's size, 0 when
  // not known. Returns false when the bytes are no FLV file.
  bool append(const std::uint8_t* data, std::size_t size, std::size_t total = 0);
  void notFound();   // Play.StreamNotFound
  void brokenOff();  // the delivery failed: not found before the header, else the end
  void reset();      // as new, for the next play
  // Where the host delivers this play's bytes; a reset makes a new one, so bytes still on
  // their way for an earlier play go nowhere.
  std::shared_ptr<StreamReceiver> receiver();

  // Moves the stream's clock on unless paused: to where its sound has been heard when that
  // is known (`audioSeconds`: seconds heard since the last audio restart), else by `ms`.
  // Queues Buffer.Full, Play.Stop and the cue points passed.
  void advance(double ms, std::optional<double> audioSeconds = std::nullopt);
  // The audio tag bodies due up to `aheadMs` past the clock, each once, in order; none while
  // paused or closed.
  std::vector<std::span<const std::uint8_t>> takeAudio(double aheadMs);
  bool hasAudio() const { return !audio_.empty(); }
  // True once after a seek, pause, resume or close: what the sound has queued is stale.
  bool takeAudioRestart() { return std::exchange(audioRestart_, false); }
  void pause(bool paused);
  bool paused() const { return paused_; }
  void seek(double seconds);  // to the key frame at or before it; Seek.Notify
  void close();               // stops; the picture goes

  double time() const { return timeMs_ / 1000.0; }  // seconds
  std::size_t bytesLoaded() const { return bytes_.size(); }
  std::size_t bytesTotal() const { return total_ ? total_ : bytes_.size(); }
  double bufferTime = 0.1;  // seconds, as NetStream.setBufferTime sets it
  int videoWidth() const;   // the picture's, else the metadata's when it is a plausible size
  int videoHeight() const;
  double duration() const;  // from the metadata, else the last tag's time
  double bufferLength() const { return timeMs_ < lastMs_ ? (lastMs_ - timeMs_) / 1000.0 : 0.0; }

  std::vector<FlvEvent> takeEvents();

  const QImage* picture() override;
  std::uint64_t serial() const override;
  bool smoothing() const override { return smoothing_; }
  void setSmoothing(bool on) { smoothing_ = on; }

  // Sizes: files beyond kMaxBytes are read that far only.
  static constexpr std::size_t kMaxBytes = std::size_t(512) << 20;

 private:
  int metadataSide(const char* name) const;
  struct VideoTag {
    std::uint32_t ms = 0;
    std::size_t offset = 0, size = 0;  // of the codec packet in bytes_
    bool key = false;
  };
  void parse();
  void queue(const char* code, const char* level = "status");
  int targetIndex() const;

  std::shared_ptr<StreamReceiver> receiver_;
  std::vector<std::uint8_t> bytes_;
  std::size_t total_ = 0;
  std::size_t next_ = 0;  // where tag reading goes on
  bool header_ = false, damaged_ = false, closed_ = true, started_ = false, stopped_ = false;
  bool bufferFull_ = false;
  bool paused_ = false;
  double timeMs_ = 0;
  std::vector<VideoTag> video_;
  struct AudioTag {
    std::uint32_t ms = 0;
    std::size_t offset = 0, size = 0;  // of the tag body in bytes_
  };
  std::vector<AudioTag> audio_;
  std::size_t audioNext_ = 0;
  double audioBaseMs_ = 0;  // the clock when the sound was last restarted
  bool audioRestart_ = false;
  void restartAudio();
  int codec_ = -1;
  std::unique_ptr<FrameDecoder> decoder_;
  int current_ = -1;
  std::vector<std::pair<std::uint32_t, FlvObject>> cuePoints_;
  std::size_t cueNext_ = 0;
  FlvObject metadata_;
  std::vector<FlvEvent> events_;
  QImage shown_;
  std::uint32_t generation_ = 1;  // bumped by close and seek
  bool smoothing_ = false;
  std::uint32_t lastMs_ = 0;
  bool warned_ = false;
};

// AMF0 script data of one FLV script tag: its name ("onMetaData") and its object.
bool readScriptData(std::span<const std::uint8_t> body, std::string& name, FlvObject& object);

}  // namespace movie::video
