/*
 * Turns a producer's flipped frames into something a test can judge: blank overlays are filtered
 * out and the rest measured against a reference decoding. StartPlaying sets the module going and
 * PauseAtPicture then steps it, counting filtered pictures rather than flips.
 */
#include "ShownFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Pictor.h"

namespace pictor_module_test {

// A cleared overlay: video black, Y 16 with neutral chroma.
bool IsBlack(const Frame& f) {
    auto all = [](const std::vector<std::uint8_t>& plane, std::uint8_t value) {
        return std::all_of(plane.begin(), plane.end(), [value](std::uint8_t v) { return v == value; });
    };
    // One differing sample is enough to make a frame a picture.
    return all(f.y, 16) && all(f.cb, 128) && all(f.cr, 128);
}

std::vector<Frame> Pictures(Producer& p) {
    std::vector<Frame> out;
    // Frames() returns copies, so moving out of them leaves the producer's list intact.
    for (Frame& f : p.Frames())
        if (!IsBlack(f)) out.push_back(std::move(f));
    return out;
}

double Psnr(double squaredError, std::size_t n) {
    // Equal data would divide by zero. A mean squared error of 1 gives about 48.1 dB.
    return squaredError == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / squaredError);
}

double FramePsnr(const Frame& f, const pictor_test::Yuv& ref) {
    const int w = ref.width, h = ref.height;
    double se = 0;
    std::size_t n = 0;
    const std::uint8_t* ry = ref.data.data();
    const std::uint8_t* rcb = ry + w * h;
    const std::uint8_t* rcr = rcb + (w / 2) * (h / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, ++n) {
            // Rows step by each side's own width: the surface may be larger than the reference, as
            // with 1088 lines for 1080, and the surplus is not measured.
            const double d = double(f.y[std::size_t(y) * f.width + x]) - ry[y * w + x];
            se += d * d;
        }
    // Both chroma planes count towards n: 352 x 288 gives 101376 + 2 * 25344 = 152064 samples.
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x, n += 2) {
            const double d1 = double(f.cb[std::size_t(y) * (f.width / 2) + x]) - rcb[y * (w / 2) + x];
            const double d2 = double(f.cr[std::size_t(y) * (f.width / 2) + x]) - rcr[y * (w / 2) + x];
            se += d1 * d1 + d2 * d2;
        }
    return Psnr(se, n);
}

std::vector<std::uint8_t> Fixture(const char* name) {
    return pictor_test::ReadFile(pictor_test::FixturePath(name));
}

MadeStream MakeStream(const std::string& name, const std::string& size, const std::string& encoderArgs, int width,
                      int height) {
    // Named after this process: test runs of other builds may share the
    // temporary folder and make a stream of the same name at once.
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)).string();
    // The shell splits this line, so encoderArgs can hold several options, while name must have no
    // spaces.
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                            ":rate=25 " + encoderArgs + " -c:v mpeg2video -f mpeg2video " + path;
    MadeStream made;
    if (std::system(cmd.c_str()) != 0) return made;
    made.stream = pictor_test::ReadFile(path);
    // Decoded from the encoded file and not from the test source, so encoding loss does not count
    // against the module. It needs the file, hence before the removal.
    made.reference = pictor_test::DecodeWithFfmpeg(path, width, height);
    std::filesystem::remove(path);
    return made;
}

bool StartPlaying(Producer& p, platform::MessageQueue* window, std::int32_t frameDisplayMode,
                  std::vector<std::uint8_t> stream, bool endOfStream, std::int64_t firstPts, std::int32_t speed) {
    VmInterface& r = p.Record();
    if (r.Open(window) != 0) return false;
    // Set before Play and before any byte is fed, so that they hold from the first picture.
    r.SetProperty(VmProperty::FrameDisplayMode, &frameDisplayMode);
    r.SetProperty(VmProperty::Speed, &speed);
    r.Play();
    p.StartFeeding(std::move(stream), firstPts, endOfStream);
    return true;
}

bool PauseAtPicture(Producer& p, std::size_t count, std::uint32_t timeoutMs) {
    // timeoutMs covers the stepping; settling has its own default limit and runs only once the
    // count is reached.
    return p.StepUntil([&p, count] { return Pictures(p).size() >= count; }, timeoutMs) && p.SettleStep();
}

}  // namespace pictor_module_test
