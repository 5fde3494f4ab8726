#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Waveform output: the sound device of the audio host. A device plays
// buffers of interleaved PCM in the order they were written and hands each
// one back through a completion callback, as the system's waveOut service
// does with its headers.
//
// Life of a device: open_wave_device() opens it paused, write() queues
// buffers, restart() starts playing (again), pause() holds playback and the
// position, reset() stops and hands back every queued buffer and sets the
// position to 0. Destroying the device resets it first.
//
// Devices by name (open_wave_device, query_wave_format):
//   "" or "default"  the ALSA device "default"; when ALSA has no device there,
//                    the null device, with the reason in WaveOpen::note. The
//                    environment variable ORVEX_WAVE_DEVICE, when set, names
//                    the device to use in place of "" (not of "default").
//   "alsa"           the ALSA device "default", without falling back.
//   "alsa:NAME"      the ALSA PCM NAME ("hw:0,0", "plughw:1", ...).
//   "null"           plays nothing, in real time on the monotonic clock.
//   "capture"        for tests: keeps what it plays; its clock moves only when
//                    driven (WaveCaptureDevice). One capture device exists: a
//                    second open while one is open answers InUse.
//   "record:PATH"    for tests of the whole program: plays like "null" and
//                    writes what it played, each device opened to a WAVE file
//                    of its own, PATH-1.wav, PATH-2.wav, ... in opening order.
//
// Threads: every member of WaveDevice may be called from any thread; calls
// are serialised. Completion callbacks run on the device's own callback
// thread, one at a time, in write order, with no device lock held. A
// callback may call write(), pause(), restart(), reset() and position() of
// its device; it must not destroy the device.
namespace platform {

enum class WaveResult {
    Ok = 0,
    NoDevice,     // no such device, or no sound device at all
    InUse,        // the device exists but another client holds it
    BadFormat,    // the device does not play this PCM format
    Invalid,      // a caller's argument: misaligned or empty buffer, buffer already queued
    DeviceError,  // the device failed while open
};

// A short English text for logs and messages ("device in use", ...).
const char* wave_result_text(WaveResult result);

struct WaveFormat {
    std::uint32_t sample_rate = 48000;   // frames per second, 8000..192000
    std::uint16_t channels = 2;          // 1..8, in the order of WAVE files:
                                         // FL FR FC LFE BL BR SL SR (5: no LFE)
    std::uint16_t bits_per_sample = 16;  // 16: signed little-endian; 8: unsigned

    std::uint32_t block_align() const { return channels * (bits_per_sample / 8u); }
    std::uint32_t bytes_per_second() const { return sample_rate * block_align(); }
};

// One buffer of PCM given to WaveDevice::write. The caller owns the record and
// the bytes; both must stay valid and unchanged until the buffer's completion
// callback has returned. `bytes` is a whole number of frames (block_align).
struct WaveBuffer {
    const void* data = nullptr;
    std::size_t bytes = 0;
    void* user = nullptr;  // free for the caller
};

enum class WaveDone {
    Played,    // every frame of the buffer has been played
    Returned,  // handed back unplayed (or partly played) by reset()
};

using WaveDoneCallback = std::function<void(WaveBuffer& buffer, WaveDone how)>;

class WaveDevice {
public:
    virtual ~WaveDevice() = default;

    // Queues a buffer behind those already queued. Ok, Invalid (empty, not a
    // whole number of frames, or already queued) or DeviceError.
    virtual WaveResult write(WaveBuffer& buffer) = 0;
    // Holds playback; the position stays where it is. Idempotent.
    virtual WaveResult pause() = 0;
    // Plays (again) from where playback stood. Idempotent.
    virtual WaveResult restart() = 0;
    // Stops, hands back every queued buffer (Played for those already played
    // to the end, Returned for the others), sets the position to 0 and leaves
    // the device paused. When it returns every callback for those buffers has
    // returned (unless it is called from a callback, which cannot wait).
    virtual WaveResult reset() = 0;
    // Frames played since open or the last reset. Never decreases in between;
    // it stops while paused and when every written frame has been played, and
    // counts on from there.
    virtual std::uint64_t position() = 0;

    virtual const WaveFormat& format() const = 0;
    // The backend that plays: "alsa", "null", "capture" or "record".
    virtual std::string_view backend() const = 0;
};

// The capture device of tests. Its clock is driven: advance() plays frames.
class WaveCaptureDevice : public WaveDevice {
public:
    // Plays up to `frames` queued frames when the device is running (none
    // while paused); returns the count played. Buffers finished by it are
    // handed back through the callback thread (see wait_callbacks).
    virtual std::uint64_t advance(std::uint64_t frames) = 0;
    // Every byte played so far, in order (since open; reset does not clear).
    virtual std::vector<std::byte> captured() const = 0;
    // Keep the played bytes (the default) or only count them.
    virtual void keep_captured(bool keep) = 0;
    // Waits until every completion due so far has been delivered.
    virtual void wait_callbacks() = 0;
};

struct WaveOpen {
    std::unique_ptr<WaveDevice> device;  // null unless result is Ok
    WaveResult result = WaveResult::NoDevice;
    std::string note;  // why a fallback was taken, or what failed; may be empty
};

// Opens a device by name (above), paused, for `format`. `on_done` is required.
WaveOpen open_wave_device(std::string_view name, const WaveFormat& format, WaveDoneCallback on_done);

// Whether the named device would play `format`: Ok, BadFormat, NoDevice or
// InUse. Opens nothing that stays open.
WaveResult query_wave_format(std::string_view name, const WaveFormat& format);

// Number of output devices: the ALSA sound cards, or 1 when there is none
// (the null device stands in for it).
int wave_device_count();

// The capture device, while it is open (null otherwise). Tests of code that
// opens its own device by name reach the device through it; the pointer is
// good until that code closes the device.
WaveCaptureDevice* current_capture_device();

// What drive_capture_device found and did.
struct CaptureDrive {
    bool open = false;         // a capture device was open
    std::uint64_t device = 0;  // which one: every open gets a larger number
    WaveFormat format;         // its format, when open
    std::uint64_t played = 0;  // frames this call played
    std::uint64_t queued = 0;  // frames written and not played, after the call
    bool running = false;      // restarted and not paused or reset since
};

// Plays up to `frames` frames of the open capture device, as its sound card
// would, from a thread that does not own the device: the device cannot close
// during the call. The bytes played are appended to `sink` instead of being
// kept for captured(), so a driver that collects them copies each byte once.
// Does nothing while no capture device is open.
CaptureDrive drive_capture_device(std::uint64_t frames, std::vector<std::byte>& sink);

// Every change a capture driver waits for (a device opened or closed, a
// buffer written, restart, pause, reset) counts up here, and then
// capture_device_key() is signalled (Signal.h).
std::uint64_t capture_device_changes();
const void* capture_device_key();

}  // namespace platform
