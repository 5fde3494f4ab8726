#pragma once
// Helpers shared by the playback tests: the pictures among the flipped
// frames, their PSNR against a reference decoding, streams made by ffmpeg
// at test time, and a producer started playing.
#include <cstdint>
#include <string>
#include <vector>

#include "../Pictor/ReferenceDecoder.h"
#include "Producer.h"

namespace pictor_module_test {

// A frame left black is the overlay before its first picture.
bool IsBlack(const Frame& f);
// The flipped frames that show a picture, in flip order.
std::vector<Frame> Pictures(Producer& p);

// PSNR from a sum of squared errors over n samples; 99 dB when equal.
double Psnr(double squaredError, std::size_t n);
// PSNR over the display area of a flipped frame (luma and both chroma
// planes) against a reference picture.
double FramePsnr(const Frame& f, const pictor_test::Yuv& ref);

// A fixture's bytes; empty when it is missing.
std::vector<std::uint8_t> Fixture(const char* name);

// An MPEG-2 elementary stream encoded by ffmpeg from its test source
// (`encoderArgs` between the source and the output), with ffmpeg's own
// decoding of it. `stream` is empty when ffmpeg failed.
struct MadeStream {
    std::vector<std::uint8_t> stream;
    std::vector<pictor_test::Yuv> reference;
};
MadeStream MakeStream(const std::string& name, const std::string& size, const std::string& encoderArgs, int width,
                      int height);

// Opens the module on `window` (may be null), sets the frame display mode
// (0 bob, 1 weave, 2 interpolate) and the speed, and plays `stream` from
// `firstPts` (90 kHz; 1 s by default). Frame by frame (speed 0) no picture
// is shown by its time, only the run's first and then one per step.
// Returns false when the module refused to open.
inline constexpr std::int32_t kNormalSpeed = 1000;
inline constexpr std::int32_t kFrameByFrame = 0;
bool StartPlaying(Producer& p, platform::MessageQueue* window, std::int32_t frameDisplayMode,
                  std::vector<std::uint8_t> stream, bool endOfStream, std::int64_t firstPts = 90000,
                  std::int32_t speed = kNormalSpeed);

// Steps frame by frame (input still coming) until `count` pictures have
// been shown, then waits until no stepped frame is on its way: the frame
// shown last stays the paused picture. True when reached.
bool PauseAtPicture(Producer& p, std::size_t count, std::uint32_t timeoutMs = 30000);

}  // namespace pictor_module_test
