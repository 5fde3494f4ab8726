#pragma once
#include <atomic>
#include <cstdint>

#include "ResultCodes.h"

namespace platform { class MessageTarget; }

// The audio record: the splitter allocates it zeroed and passes it to
// SONORA_Open, which fills the eight host operations. The host's threads
// then pull audio PES packets through ReadData / PeekData, report the
// played time through OnClock and events through OnEvent, and write
// LastPtsMs. The operations take no record argument: one audio host serves
// one splitter in a process.
//
// Wake-ups (platform/Signal.h): the splitter signals &EndOfInput whenever
// audio data arrives in its ring or EndOfInput or DrainRequest changes, so
// the host's threads wait for data on that key; the host's reads through
// ReadData free room, and the splitter wakes its own writer from there.
struct AudioInterface {
    // Presentation time in ms of the current audio packet (host writes; the
    // splitter zeroes it at reset and at stream start).
    std::atomic<std::int32_t> LastPtsMs{0};
    // 1 when the splitter's input has ended; the host clears it after using
    // all data and reports event 0.
    std::atomic<std::int32_t> EndOfInput{0};
    // 1 when the splitter waits for the end of playback; the host clears it
    // once everything has played and reports event 4.
    std::atomic<std::int32_t> DrainRequest{0};

    // Host operations, filled by SONORA_Open.
    orvex::ResultCode (*Close)() = nullptr;
    orvex::ResultCode (*Reserved1)() = nullptr;
    orvex::ResultCode (*Play)() = nullptr;
    orvex::ResultCode (*Pause)() = nullptr;
    orvex::ResultCode (*Reset)() = nullptr;
    orvex::ResultCode (*Reserved2)() = nullptr;
    orvex::ResultCode (*SetParam)(std::int32_t id, const std::int32_t* value) = nullptr;
    orvex::ResultCode (*GetParam)(std::int32_t id, std::int32_t* out) = nullptr;

    // Splitter callbacks, set before SONORA_Open.
    void (*OnEvent)(std::int32_t code) = nullptr;   // AudioEvent
    void (*OnClock)(std::uint32_t ms) = nullptr;     // played position, the master clock
    orvex::ResultCode (*VideoReserved)() = nullptr;  // never called by the host
    void (*ReadData)(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) = nullptr;
    void (*PeekData)(std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) = nullptr;
};

// Parameter ids of SetParam / GetParam. Values are int32.
enum AudioParam : std::int32_t {
    FramesDecoded = 1,   // get: frames decoded since the last counter reset
    OutputBacklog = 2,   // get: two ints: bytes in the input ring, output buffers not yet played
    InputForm = 3,       // set: 0 or 1 program-stream PES packets, 2 raw elementary audio
    StreamType = 4,      // set: 0 AC-3, 1 MPEG audio, 2 LPCM
    StreamNumber = 5,    // set: sub-stream number 0..7
    Ac3ByteSwap = 6,     // set: 1 (default) AC-3 arrives in stream byte order
    // 8..13: the AC-3 decoder's settings 1..6, passed through.
    Ac3Compression = 8,
    Ac3Scale1 = 9,
    Ac3Scale2 = 10,
    Ac3Scale3 = 11,
    Ac3StereoDownmix = 12,
    Ac3DualMono = 13,
    Ac3StereoMode = 14,  // set: with output mode 2, 1 gives the decoder's Lt/Rt output (mode 0)
    OutputMode = 15,     // set/get: 1..7 (others ignored); default 2
    ExtraChannel = 17,   // set/get: non-zero adds one output channel (LFE); default 0
    ReopenCodec = 18,    // set: reset the MPEG decoder at the next Play from Stopped
    // set: sample frames of decoded sound dropped from the sound that comes
    // next (once; a later setting replaces what is left of it).
    TrimStart = 19,
    // set: sample frames dropped from the end of every stream (held back
    // until more sound follows; what is held at the stream's end is not
    // played). 0 (the default) holds nothing back.
    TrimEnd = 20,
};
inline constexpr std::int32_t kAc3PassthroughFirst = AudioParam::Ac3Compression;
inline constexpr std::int32_t kAc3PassthroughLast = AudioParam::Ac3DualMono;

// Values of InputForm.
inline constexpr std::int32_t kInputPackets = 1;     // program-stream PES packets (0 too)
inline constexpr std::int32_t kInputElementary = 2;  // raw elementary audio

// Values of StreamType.
inline constexpr std::int32_t kStreamAc3 = 0;
inline constexpr std::int32_t kStreamMpeg = 1;
inline constexpr std::int32_t kStreamLpcm = 2;

// Codes of OnEvent (low byte).
enum AudioEvent : std::int32_t {
    Drained = 0,       // all data used after the end of input
    OutputFailed = 2,  // the wave output stopped working
    PlayedOut = 4,     // everything played after a drain request: end of stream
};

// Exported by the audio host library (extern "C").
using SonoraOpenFn = orvex::ResultCode (*)(platform::MessageTarget* owner, AudioInterface* record);
