#pragma once
// The splitter object and the internal entry points shared by its source
// files. SP_Initialize makes the one splitter of the process (`g_sieve`)
// and SP_Close destroys it; the operations take no record argument, so every
// function here works on that object.
//
// Locks (no lock is held across a wait or a call into Pictor, Sonora or the
// library loader):
// - parse_mutex guards the parse: position, stream kind, delivery in
//   progress, scan and picture-scan fields, the stream selection and the
//   kept settings. A parse pass that needs a sink call or room leaves the
//   packet where it is and returns; its runner makes the call or waits with
//   the lock let go and parses again.
// - thread_mutex guards the parsing thread's handle; a thread being ended
//   is joined outside it (thread_changing).
// - audio_lock guards the audio ring positions (taken by the host's reads).
// - lock (the record's) guards the input ring's index updates.
// Order: parse_mutex, then audio_lock or lock; the last two are leaves.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "AudioInterface.h"
#include "CpuLevel.h"
#include "CriticalSection.h"
#include "Library.h"
#include "Message.h"
#include "Sieve.h"
#include "Signal.h"
#include "SpInterface.h"
#include "Thread.h"
#include "VmInterface.h"

namespace sieve {

enum PlayState : std::int32_t { kOpened = 1, kRunning = 2, kPaused = 3, kStopped = 4 };
// A sink is opening while its call-out runs: its packets wait.
enum SinkState : std::int32_t { kSinkNone = 0, kSinkFailed = 1, kSinkRunning = 2, kSinkOpening = 3 };
enum class SinkKind { None, Video, Subpicture, Audio };
enum StreamKind : std::int32_t { kKindNone = 0, kKindProgram = 1, kKindVideoEs = 2, kKindAudioEs = 4 };

inline constexpr std::uint32_t kInputSize = SpInterface::kRingSize;
inline constexpr std::uint32_t kInputMask = SpInterface::kRingMask;
inline constexpr std::uint32_t kAudioRingSize = 0x20000;
inline constexpr std::uint32_t kCopyPiece = 3072;  // largest copy into a decoder ring
inline constexpr std::uint32_t kRefillFraction = 8;  // a full ring is filled again once this part is free
inline constexpr std::int32_t kNormalSpeed = 1000;

// A parse pass asks its runner for a sink call (ParseRunner.cpp); never
// leaves the splitter.
inline constexpr ResultCode kCallOut = 0xC00F0;

// Upper bounds of the waits, in ms: each wait ends at once on its signal.
inline constexpr std::uint32_t kInputWaitBound = 10;
inline constexpr std::uint32_t kRoomWaitBound = 20;
inline constexpr std::uint32_t kPlayOutWaitBound = 10;
inline constexpr std::uint32_t kFlushWaitBound = 5;

// What a parse pass that returned kSinkFull waits for.
enum class WaitFor { Nothing, VideoRoom, SubpicRoom, AudioRoom, PtsRoom, GopRoom, VideoOpening, SubpicOpening, AudioOpening };

// Sink calls a parse pass asks for, made in order by its runner with the
// parse lock let go; the packet that needed them is parsed again after.
struct CallOut {
    SinkKind open = SinkKind::None;
    bool elementary = false;    // audio: an elementary stream
    bool audio_kind = false;    // audio parameter 4 with kind
    bool audio_number = false;  // audio parameter 5 with number
    std::int32_t kind = 0;
    std::int32_t number = 0;
    bool start_time = false;    // VM_SetStartTime
    std::int32_t start_ms = 0;
    bool mirror = false;        // video property 3: the backward scan's mirror time
    std::int64_t mirror_pts = 0;
    bool play_audio = false;    // the first audio data came: a running splitter starts the host
    bool any() const { return open != SinkKind::None || audio_kind || audio_number || start_time || mirror || play_audio; }
};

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

// What one scan packet may change before it commits: a packet that must
// wait or call out is parsed again from these.
struct ScanProgress {
    bool begun = false;
    bool ended = false;
    bool sequence_pending = false;
    bool pending_time = false;
    std::uint32_t carry_count = 0;
    std::array<std::uint8_t, 8> carry{};
    std::int64_t previous_mirrored = 0;
    bool same_time = false;
};

// Fields of the scan parser (speeds above 1000).
struct ScanState {
    std::atomic<std::int32_t> picture_state{3};  // 1, 2 or 3; SP_GetParameter 22
    ScanProgress progress;
    std::int64_t mirror_base = 0;
    std::uint32_t unit_start = 0;  // parse position of the current unit's start code
};

// The packet being delivered and what follows it in the input ring.
struct Delivery {
    SinkKind sink = SinkKind::None;
    std::uint32_t left = 0;       // bytes still to copy from the parse position
    std::uint32_t skip_after = 0; // bytes to consume once the copy is done
    std::uint32_t riff_skip = 0;  // unused framing bytes to consume afterwards
};

// Settings kept while their sink is not running; a bit is set while the
// value waits to be sent (stored while its sink was none or opening).
namespace kept {
inline constexpr std::uint32_t Palette = 1u << 0;
inline constexpr std::uint32_t Highlight = 1u << 1;
inline constexpr std::uint32_t DisplayMode = 1u << 2;
inline constexpr std::uint32_t ColourAdjust = 1u << 3;
inline constexpr std::uint32_t DisplayNotify = 1u << 4;
inline constexpr std::uint32_t FrameDisplayMode = 1u << 5;
inline constexpr std::uint32_t SubpicSelect = 1u << 6;
inline constexpr std::uint32_t StereoMode = 1u << 7;
inline constexpr std::uint32_t AudioSelect = 1u << 8;
inline constexpr std::uint32_t NotifyWindow = 1u << 9;
inline constexpr std::uint32_t AudioTrim = 1u << 10;
inline constexpr std::uint32_t Video =
    Palette | Highlight | DisplayMode | ColourAdjust | DisplayNotify | FrameDisplayMode | NotifyWindow;
inline constexpr std::uint32_t Audio = StereoMode | AudioSelect | AudioTrim;
}  // namespace kept

struct State {
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // A splitter left open at process exit still ends its thread.
    ~State();

    // Producer record and its input ring.
    SpInterface* record = nullptr;
    std::unique_ptr<std::uint8_t[]> input;
    platform::CriticalSection lock;  // guards input index updates

    // Control. Keys: &parse_request wakes the parsing thread (DataWritten,
    // Run, WaitEnd); a stop or flush bumps `stops` and signals every key.
    std::atomic<std::int32_t> speed{kNormalSpeed};
    std::atomic<std::int32_t> play_state{kOpened};
    std::atomic<std::uint32_t> stops{0};  // stops and flushes so far: SP_WaitEnd returns 0 after one
    // `stops` when the producer last started or ran the splitter. A stop or
    // flush since then ends SP_WaitEnd, also one that came before the wait
    // began: a producer's stop from another thread may overtake the wait it
    // is meant to end.
    std::atomic<std::uint32_t> stops_at_run{0};
    std::atomic<platform::MessageTarget*> notify{nullptr};
    std::atomic<ResultCode> video_error{0};
    std::atomic<ResultCode> audio_error{0};
    std::atomic<bool> parse_request{false};  // "MpegParsing": the thread parses while set
    std::atomic<std::uint64_t> parse_requests{0};  // requests so far, so the thread's own reset loses none
    std::atomic<bool> wait_end_running{false};
    // The next SP_Stop ends a cell that the next start continues in the
    // same stream: the subpictures queued stay (param::KeepSubpicOnStop).
    std::atomic<bool> keep_subpic_on_stop{false};
    // Key &played_ms: the audio host's clock (ms of the time stamps) at
    // normal speed, -1 until it reports after a start or reset.
    std::atomic<std::int32_t> played_ms{-1};
    // The next SP_WaitEnd without end of input waits for played_ms to reach
    // this (param::PlayedTo); -1 none.
    std::atomic<std::int32_t> played_to{-1};
    // A caption reader asked to start (SP_CaptionStart) and has not stopped;
    // a reader that starts before the video sink runs is started with it.
    std::atomic<bool> captions_wanted{false};

    // The parsing thread (ParseThread.cpp).
    std::mutex thread_mutex;
    std::condition_variable thread_changed;
    bool thread_changing = false;  // a thread is being joined outside the lock
    std::unique_ptr<platform::Thread> thread;
    std::atomic<bool> thread_ended{true};
    // Test hook: called by the parsing thread after each pass, no lock held.
    std::atomic<void (*)(ResultCode)> after_pass{nullptr};

    std::mutex parse_mutex;

    // Kept settings, sent when a sink opens (parse lock).
    std::uint32_t kept_waiting = 0;  // kept:: bits
    std::array<std::int32_t, 2> display_mode{};
    bool display_mode_set = false;
    std::array<std::uint8_t, 64> palette{};
    std::array<std::uint8_t, 36> highlight{};
    std::int32_t colour_adjust = 0;
    bool colour_adjust_set = false;
    std::int32_t display_notify = 0;
    bool display_notify_set = false;
    std::int32_t frame_display_mode = 0;
    std::int32_t stereo_mode = 0;
    std::int32_t downmix = 0;
    std::array<std::int32_t, 2> audio_trim{};  // sample frames: at the start, at the end
    std::atomic<std::int32_t> base_seconds{0};
    std::atomic<std::int32_t> last_audio_clock{0};
    // The audio host has reported sound played since the last SP_Start.
    std::atomic<bool> audio_played{false};

    // Stream selection (parse lock).
    std::int32_t video_id = 0xE0;
    std::int32_t subpic_stream = 0xFF;
    std::int32_t caption_stream = 255;
    std::int32_t subpic_display = 0;
    bool subpic_suppressed = false;      // this stream's subpicture packets are dropped
    bool suppress_switch = false;        // every later start suppresses subpicture
    std::int32_t audio_kind = -1;        // 0 AC-3, 1 MPEG, 2 LPCM
    std::int32_t audio_number = -1;
    bool riff_switch = false;

    // End of stream. Keys: &end_reported (set after the play-out, or when
    // the thread ends), &audio_drained, &audio_end_event.
    std::atomic<bool> ended{false};
    std::atomic<bool> end_reported{false};  // the end-of-stream procedure has finished (2024 posted unless stopped)
    std::atomic<bool> video_drained{false};
    std::atomic<bool> audio_drained{false};
    std::atomic<bool> audio_end_event{false};
    std::atomic<bool> audio_data_came{false};
    bool end_claimed = false;       // parse lock: a pass marked the end; its runner plays out
    bool end_waits_audio = false;   // parse lock: ... and the audio host has data to play out

    // Parse position and stream (parse lock).
    std::int32_t kind = kKindNone;
    bool detect_pending = false;  // SP_Start came before enough bytes to know the kind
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
    CallOut call_out;
    WaitFor wait_for = WaitFor::Nothing;
    std::uint32_t wait_room = 0;  // bytes of room wanted (ring waits)

    // Sinks. Sink states are written by their openers and SP_Close; the
    // records, libraries and rings are set before a sink is marked running
    // and stay until SP_Close.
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
    // Key &audio_read: the host's reads free room (the parse waits on it).
    std::atomic<std::uint32_t> audio_read{0};
    std::atomic<std::uint32_t> audio_write{0};
    platform::CriticalSection audio_lock;
    std::uint64_t video_bytes = 0;  // parse lock: video bytes written since the sink opened
    // Parse lock: bytes written to the video, subpicture and audio rings
    // since their readers were last signalled.
    std::array<std::uint32_t, 3> unsignalled{};
    PictureScan picture_scan;       // parse lock

    ScanState scan;  // parse lock, but for scan.picture_state
};

extern std::unique_ptr<State> g_sieve;

// The parse delivers audio: the first delivery since the host last started
// asks for its start, since a Run that came before it found no data to play.
inline void note_audio_data() {
    if (!g_sieve->audio_data_came.exchange(true)) g_sieve->call_out.play_audio = true;
}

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

inline bool sink_runs(const std::atomic<std::int32_t>& sink) {
    return sink.load(std::memory_order_acquire) == kSinkRunning;
}

// Input ring helpers (parse position against the producer's write index).
std::uint32_t input_available();
inline std::uint8_t input_byte(std::uint32_t offset) {
    return g_sieve->input[(g_sieve->pos + offset) & kInputMask];
}
// Consumes input bytes; the read index follows at the end of the pass
// (publish_consumed) or once a sixteenth of the ring is consumed.
void consume(std::uint32_t count);
void publish_read_index();
void publish_consumed();
void zero_input_indices();
// Finds the next start code, consuming the bytes before it; false when none
// is in the ring yet.
bool find_start_code();
bool end_of_input();

// Demultiplexer: one call parses what the ring holds and returns a code.
// Detection gives kOk, kShortOfData while too few bytes came to tell (unless
// the input has ended) or kUnknownStream.
ResultCode detect_stream_kind(bool input_ended);
ResultCode demux_once();
ResultCode demux_transport_packet();
ResultCode continue_delivery();
// A parse pass asks its runner to open the sink (kCallOut), or to wait while
// another runner opens it (kSinkFull). kOk when the sink runs.
ResultCode need_sink(SinkKind sink, bool elementary = false);
// kSinkFull (waiting for the time-stamp queue) unless it has room.
ResultCode need_pts_room();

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

// Sinks. The openers run with no lock held (call-outs of the runner).
ResultCode open_video_sink();
ResultCode open_subpic_sink();
ResultCode open_audio_sink(bool elementary);
void close_sinks();
// Signals the readers of every ring written since its last signal; the end
// of each pass calls it.
void signal_written();
ResultCode deliver(Delivery& d);  // 0 done, kSinkFull (wait_for set), or kEndOfData when stopped
bool pts_queue_full(const VmInterface& vm);
void append_pts(std::int64_t pts, std::uint64_t position);  // the queue has room
ResultCode ask_start_time(std::int64_t pts);  // kCallOut for the first time stamp, else kOk
// Scans `size` delivered bytes into the GOP table; returns how many it took,
// fewer when it reached a GOP that needs an entry while the table is full.
std::uint32_t picture_scan(const std::uint8_t* data, std::uint32_t size);
// The same scan one byte at a time: the reference the fast scan is tested
// against.
std::uint32_t picture_scan_bytewise(const std::uint8_t* data, std::uint32_t size);
// Index of the 01 byte of the first 00 00 01 wholly inside data[from, size),
// or size when there is none: the search of the process's processor level
// (SSE2 where the processor has it), and the variants, which give the same
// answer on every input.
std::uint32_t next_start_code(const std::uint8_t* data, std::uint32_t from, std::uint32_t size);
using StartCodeSearch = std::uint32_t (*)(const std::uint8_t* data, std::uint32_t from, std::uint32_t size);
StartCodeSearch start_code_search_for(platform::CpuLevel level);
std::uint32_t next_start_code_portable(const std::uint8_t* data, std::uint32_t from, std::uint32_t size);
void reset_gop_table(VmInterface& vm);
// Empties the video ring, the time stamp queue and the GOP table of the
// record, and clears its end of stream.
void reset_video_queues(VmInterface& vm);
bool gop_table_full(const VmInterface& vm);
bool all_sinks_failed();
void post(std::uint32_t message);
std::uint64_t video_position();

// End of stream (PlayOut.cpp): a parse pass claims it under the parse lock;
// its runner plays the decoders out and posts 2024 with the lock let go.
void claim_end_of_stream();
void play_out_end_of_stream(bool wait_audio);

// Parse passes (ParseRunner.cpp): runs `pass` under the parse lock, makes
// the sink calls it asks for and parses again, and plays the end out when
// the pass claimed it. The result says what a kSinkFull waits for.
struct PassResult {
    ResultCode code = kOk;
    WaitFor wait = WaitFor::Nothing;
    std::uint32_t room = 0;
};
template <class Pass>
PassResult run_parse(Pass&& pass);
void make_call_out(const CallOut& call);
PassResult finish_pass(ResultCode code, bool& play_out, bool& wait_audio, CallOut& call);
// What a kSinkFull pass waits for is there (reads atomics only), and the
// key its signal comes on.
bool room_ready(const PassResult& pass);
const void* room_key(const PassResult& pass);
// One demultiplexer pass as the parsing thread runs it (also for the tests,
// the fuzz target and the benchmark, which parse in their own thread).
PassResult parse_once();

// Scan parser (speeds above 1000), run in the producer's thread.
ResultCode scan_pass();
void reset_scan_fields();

// The parsing thread (ParseThread.cpp).
void request_parse();  // "MpegParsing" set: wakes the thread
ResultCode start_thread();
void ensure_thread();  // SP_Run: restarts an ended thread
void end_thread();

// Splitter operations used across files.
void sp_stop();
void sp_reset();
std::int32_t sp_wait_end();
void sp_set_parameter(std::int32_t type, const void* value);
void sp_get_parameter(std::int32_t type, std::int32_t* out);

template <class Pass>
PassResult run_parse(Pass&& pass) {
    State& s = *g_sieve;
    for (;;) {
        bool play_out = false, wait_audio = false;
        CallOut call;
        PassResult result;
        {
            std::scoped_lock guard(s.parse_mutex);
            result = finish_pass(pass(), play_out, wait_audio, call);
        }
        if (call.any()) make_call_out(call);
        if (play_out) play_out_end_of_stream(wait_audio);
        if (result.code != kCallOut) return result;
    }
}

}  // namespace sieve
