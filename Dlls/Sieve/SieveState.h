#pragma once
// The splitter's process-wide state and the internal entry points shared by
// its source files. One splitter serves one producer in a process; every
// function here works on the global state `g_sieve`.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "AudioInterface.h"
#include "CriticalSection.h"
#include "Event.h"
#include "Library.h"
#include "Message.h"
#include "Sieve.h"
#include "SpInterface.h"
#include "Thread.h"
#include "VmInterface.h"

namespace sieve {

enum PlayState : std::int32_t { kOpened = 1, kRunning = 2, kPaused = 3, kStopped = 4 };
enum SinkState : std::int32_t { kSinkNone = 0, kSinkFailed = 1, kSinkRunning = 2 };
enum class SinkKind { None, Video, Subpicture, Audio };
enum StreamKind : std::int32_t { kKindNone = 0, kKindProgram = 1, kKindVideoEs = 2, kKindAudioEs = 4 };

inline constexpr std::uint32_t kInputSize = SpInterface::kRingSize;
inline constexpr std::uint32_t kInputMask = SpInterface::kRingMask;
inline constexpr std::uint32_t kAudioRingSize = 0x20000;
inline constexpr std::uint32_t kCopyPiece = 3072;  // largest copy into a decoder ring
inline constexpr std::int32_t kNormalSpeed = 1000;

// Counts pictures of the delivered video bytes into the GOP table. Start
// codes and the few header bytes it needs may straddle two pieces.
struct PictureScan {
    std::uint32_t zeros = 0;      // consecutive zero bytes seen
    bool expect_code = false;     // the next byte is a start code value
    bool counted = false;         // a picture was counted in the current entry since its start
    std::int32_t code = -1;       // start code being collected, -1 none
    std::uint32_t collected = 0;  // bytes of it collected after the code byte
    std::array<std::uint8_t, 4> bytes{};
};

// One elementary stream of a transport stream.
struct TsStream {
    std::int32_t pid = -1;
    std::int32_t last_counter = -1;  // continuity counter of the last payload packet
    bool pes_open = false;
    bool unbounded = false;          // video PES of length 0: runs to the next unit start
    std::uint32_t pes_left = 0;      // bytes of the open PES still to come
};

struct TsState {
    std::vector<std::int32_t> pmt_pids;  // PIDs that carry a program map table
    TsStream video;
    TsStream audio;
};

// Fields of the scan parser (speeds above 1000).
struct ScanState {
    std::atomic<std::int32_t> picture_state{3};  // 1, 2 or 3; SP_GetParameter 22
    bool begun = false;
    bool ended = false;
    bool sequence_pending = false;
    bool pending_time = false;
    std::uint32_t carry_count = 0;
    std::array<std::uint8_t, 8> carry{};
    std::int64_t mirror_base = 0;
    std::int64_t previous_mirrored = 0;
    bool same_time = false;
};

// The packet being delivered and what follows it in the input ring.
struct Delivery {
    SinkKind sink = SinkKind::None;
    std::uint32_t left = 0;       // bytes still to copy from the parse position
    std::uint32_t skip_after = 0; // bytes to consume once the copy is done
    std::uint32_t riff_skip = 0;  // unused framing bytes to consume afterwards
};

struct State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // A splitter left open at process exit still ends its thread.
    ~State() {
        kill.set();
        parsing.set();
        if (thread) thread->join();
    }

    // Producer record and its input ring.
    SpInterface* record = nullptr;
    std::unique_ptr<std::uint8_t[]> input;
    platform::CriticalSection lock;  // guards input index updates

    // Control.
    std::atomic<std::int32_t> speed{kNormalSpeed};
    std::atomic<std::int32_t> play_state{kOpened};
    std::atomic<platform::MessageTarget*> notify{nullptr};
    std::atomic<ResultCode> video_error{0};
    std::atomic<ResultCode> audio_error{0};
    platform::Event parsing{platform::EventReset::Manual};   // "MpegParsing"
    platform::Event kill{platform::EventReset::Manual};      // "KillParsingThread"
    std::unique_ptr<platform::Thread> thread;
    std::atomic<bool> thread_ended{true};
    std::atomic<bool> wait_end_running{false};
    std::atomic<bool> drain_requested{false};
    platform::CriticalSection control;  // serialises the producer's operations with the thread's parse

    // Kept settings, sent when a sink opens.
    std::array<std::int32_t, 2> display_mode{};
    bool display_mode_set = false;
    std::array<std::uint8_t, 64> palette{};
    bool palette_pending = false;
    std::array<std::uint8_t, 36> highlight{};
    bool highlight_pending = false;
    std::int32_t colour_adjust = 0;
    bool colour_adjust_set = false;
    std::int32_t display_notify = 0;
    bool display_notify_set = false;
    std::int32_t frame_display_mode = 0;
    std::int32_t stereo_mode = 0;
    std::int32_t downmix = 0;
    std::atomic<std::int32_t> base_seconds{0};
    std::atomic<std::int32_t> last_audio_clock{0};

    // Stream selection.
    std::int32_t video_id = 0xE0;
    std::int32_t subpic_stream = 0xFF;
    std::int32_t caption_stream = 255;
    std::int32_t subpic_display = 0;
    bool subpic_suppressed = false;      // this stream's subpicture packets are dropped
    bool suppress_switch = false;        // every later start suppresses subpicture
    std::int32_t audio_kind = -1;        // 0 AC-3, 1 MPEG, 2 LPCM
    std::int32_t audio_number = -1;
    bool riff_switch = false;

    // End of stream.
    std::atomic<bool> ended{false};
    std::atomic<bool> end_reported{false};  // the end-of-stream procedure has finished (2024 posted unless stopped)
    std::atomic<bool> video_drained{false};
    std::atomic<bool> audio_drained{false};
    std::atomic<bool> audio_end_event{false};
    std::atomic<bool> audio_data_came{false};  // written by the parsing thread, read by SP_WaitEnd's caller

    // Parse position and stream.
    std::int32_t kind = kKindNone;
    bool transport = false;
    bool riff = false;
    std::uint32_t pos = 0;  // next input byte not yet consumed
    Delivery current;
    std::int32_t stream_id = 0;
    std::int64_t pts = -1;
    bool pts_present = false;
    bool start_reported = false;
    bool es_started = false;
    TsState ts;

    // Sinks.
    std::atomic<std::int32_t> video_sink{kSinkNone};
    std::atomic<std::int32_t> subpic_sink{kSinkNone};
    std::atomic<std::int32_t> audio_sink{kSinkNone};
    std::unique_ptr<platform::Library> video_library;
    std::unique_ptr<platform::Library> audio_library;
    std::unique_ptr<VmInterface> vm;
    std::unique_ptr<std::uint8_t[]> video_ring;
    std::unique_ptr<std::uint8_t[]> subpic_ring;
    std::unique_ptr<AudioInterface> audio;
    std::unique_ptr<std::uint8_t[]> audio_ring;
    std::atomic<std::uint32_t> audio_read{0};
    std::atomic<std::uint32_t> audio_write{0};
    platform::CriticalSection audio_lock;
    std::uint64_t video_bytes = 0;  // video bytes written since the sink opened, less the ring position
    PictureScan picture_scan;

    ScanState scan;
};

extern std::unique_ptr<State> g_sieve;

// Allocation that reports failure as null instead of throwing.
template <class T>
std::unique_ptr<T> try_make() {
    try {
        return std::make_unique<T>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
inline std::unique_ptr<std::uint8_t[]> try_make_bytes(std::size_t n) {
    try {
        return std::make_unique<std::uint8_t[]>(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Input ring helpers (parse position against the producer's write index).
std::uint32_t input_available();
inline std::uint8_t input_byte(std::uint32_t offset) {
    return g_sieve->input[(g_sieve->pos + offset) & kInputMask];
}
void consume(std::uint32_t count);
void publish_read_index();
void zero_input_indices();
// Finds the next start code, consuming the bytes before it; false when none
// is in the ring yet.
bool find_start_code();
bool end_of_input();

// Demultiplexer: one call parses what the ring holds and returns a code.
ResultCode detect_stream_kind();
ResultCode demux_once();
ResultCode demux_transport_packet();
ResultCode continue_delivery();

// PES header of the packet at the parse position (start code, length, ...).
struct PesHeader {
    bool valid = false;
    std::uint32_t header = 0;  // bytes from the end of the length field to the payload
    bool has_pts = false;
    std::int64_t pts = 0;
};
// Parses the header inside the first `available` bytes after the 6-byte
// prefix at `offset` from the parse position; never reads past them.
PesHeader parse_pes_header(std::uint32_t offset, std::uint32_t available);

// Sinks.
ResultCode open_video_sink();
ResultCode open_subpic_sink();
ResultCode open_audio_sink(bool elementary);
void close_sinks();
ResultCode deliver(Delivery& d);  // 0 done, kSinkFull, or kEndOfData when stopped
void append_pts(std::int64_t pts, std::uint64_t position);
void report_start_time(std::int64_t pts);
void picture_scan(const std::uint8_t* data, std::uint32_t size);
void reset_gop_table();
// Empties the video ring, the time stamp queue and the GOP table of the
// record, and clears its end of stream.
void reset_video_queues(VmInterface& vm);
void end_of_stream();
bool all_sinks_failed();
void send_audio_param(std::int32_t id, std::int32_t value);
void post(std::uint32_t message);
std::uint64_t video_position();

// Scan parser (speeds above 1000), run in the producer's thread.
ResultCode scan_pass();
void reset_scan_fields();

// Splitter operations used across files.
void sp_stop();
void sp_reset();

}  // namespace sieve
