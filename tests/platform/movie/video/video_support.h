#pragma once
// Test media written by ffmpeg and the pictures ffmpeg itself decodes from them.
#include <QImage>
#include <string>
#include <vector>

namespace video_test {

// Writes a moving test pattern (testsrc2) of `frames` frames at 2 fps, which moves enough from frame to frame
// to tell neighbours apart, key frame every 5, with the video codec `codec` into `path` (the container
// follows the extension).
bool writeTestVideo(const std::string& path, const std::string& codec, int width, int height, int frames,
                    const std::vector<std::string>& extra = {});

// Every picture ffmpeg decodes from `path`, as RGB32.
std::vector<QImage> referenceFrames(const std::string& path, int width, int height);

// Mean absolute difference per colour channel over two pictures of one size (255 when the
// sizes differ).
double meanDifference(const QImage& a, const QImage& b);

// The threshold (mean difference per channel, 0..255) under which a picture counts as the
// same one: the engine's pictures stay under 0.3 from ffmpeg's, neighbouring frames of the
// pattern differ by 1.7 or more at these sizes (the tests check the latter on every file).
inline constexpr double kSamePicture = 1.0;

}  // namespace video_test
