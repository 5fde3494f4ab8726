#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "AudioInterface.h"
#include "EdgeTrim.h"
#include "InputRing.h"
#include "Event.h"
#include "IAudioDec.h"
#include "Library.h"
#include "Lpcm.h"
#include "Message.h"
#include "Thread.h"
#include "Wakeup.h"
#include "WaveOutRenderer.h"

namespace sonora {

struct PackInfo;

enum class PlayState : int { Closed = 0, Open = 1, Playing = 2, Paused = 3, Stopped = 4 };

// The audio host (one per process): its play state, parameters, the two
// decoder libraries, the input ring, the output, and the feed and decode
// threads that move packets from the splitter to the output.
//
// Threads: the feed thread (FeedThread.cpp) pulls packets from the
// splitter; the decode thread (DecodeThread.cpp) makes PCM and writes it to
// the output, and alone calls the decoders once the host is built; the
// output has a thread of its own (WaveOutRenderer); the splitter's threads
// call the operations.
//
// Locks: the control lock serialises the state changes (play, pause,
// reset, close and the decode thread's stop at the end of input) with the
// output action each takes; it is held across the output's start, pause and
// reset, which take the output lock. The host lock guards the fields below
// and the input ring; it is held only to read and change them: never across
// a wait, a call into the output that can wait, or a call into another
// library. Order: control lock, then host lock or output lock (never both).
//
// Wake-ups: the feed thread waits on its counter (state changes, room in
// the input ring, an input change applied) or on the splitter's audio key
// (data arriving, end of input or drain); the decode thread on its counter
// (state changes, input from the feed) or on the output's key (room, a
// played mark). A state change or close wakes every one of those waits.
class AudioHost {
public:
    AudioHost(platform::MessageTarget* owner, AudioInterface* record);
    ~AudioHost();  // Close: stops the threads, frees the ring and the output, unloads the decoders
    AudioHost(const AudioHost&) = delete;
    AudioHost& operator=(const AudioHost&) = delete;

    orvex::ResultCode status() const { return m_status; }
    orvex::ResultCode play();
    orvex::ResultCode pause();
    orvex::ResultCode reset();
    orvex::ResultCode set_param(std::int32_t id, const std::int32_t* value);
    orvex::ResultCode get_param(std::int32_t id, std::int32_t* out);

private:
    struct Codec {
        std::unique_ptr<platform::Library> library;
        IAudioDec* decoder = nullptr;
        AudioDecDestroyFn destroy = nullptr;
    };
    // A decoder setting that set_param makes; the decode thread hands it to
    // the decoder before its next decode.
    struct DecoderCall {
        bool ac3 = true;
        std::int32_t id = 0;
        std::array<std::int32_t, 6> value{};
    };
    enum StreamType : int { kAc3 = kStreamAc3, kMpeg = kStreamMpeg, kLpcm = kStreamLpcm };
    // With this much in the input ring, or this many buffers queued in the
    // output (about 0.8 s), the feed thread is in no hurry for more.
    static constexpr std::size_t kComfortableFill = 32768;
    static constexpr int kComfortableBuffers = 8;

    // Decoders: loaded and set at construction, afterwards touched only by
    // the decode thread.
    bool open_codecs();
    void close_codecs();
    void load_codec(Codec& codec, const char* file_name);
    void queue_decoder_settings_locked();
    void queue_ac3_locked(Ac3Param id, std::int32_t value);
    void queue_mpeg_locked(MpaParam id, std::int32_t value);
    void queue_channel_map_locked(bool ac3, int mode);
    void run_decoder_calls();
    int output_channels_wanted() const;  // host lock held

    void stop_threads();
    void resume_threads_locked();
    void set_state_locked(PlayState state);
    void wake_feed();
    void wake_all();
    void reset_counters_locked();

    // Feed thread (FeedThread.cpp).
    struct Fetched;
    void feed_loop(std::stop_token stop);
    void fetch_from_splitter(Fetched& fetched);
    bool store_fetched_locked(const Fetched& fetched);
    void store_held_locked();
    void accept_packet_locked(const std::uint8_t* packet, const PackInfo& info);
    void accept_payload_locked(const std::uint8_t* payload, std::size_t size, int kind, std::uint8_t lpcm_attributes);
    bool drain_pending_locked();

    // Decode thread (DecodeThread.cpp).
    void decode_loop(std::stop_token stop);
    bool apply_input_change_locked();
    bool assemble_frame_locked(bool at_end);
    bool find_sync_locked();
    bool decode_frame();
    void reconfigure_output();
    void end_of_stream_flush();
    bool input_ended() const;
    bool input_low_locked() const;
    bool wait_for_feed(std::uint32_t seen, std::uint32_t timeout_ms);
    bool write_pcm(std::size_t& pcm_done);
    bool finish_drain();
    bool took_from_ring_locked();
    bool comfortable_locked() const;

    // Set at construction, constant afterwards.
    AudioInterface* const m_record;
    platform::MessageTarget* m_owner = nullptr;
    std::atomic<orvex::ResultCode> m_status{0};

    std::mutex m_control_lock;
    mutable std::mutex m_lock;  // the host lock
    std::atomic<PlayState> m_state{PlayState::Closed};
    std::atomic<bool> m_quit{false};
    // Bumped by every state change (control lock): the decode thread's stop
    // at the end of input stands back when one came during its play-out.
    std::atomic<std::uint32_t> m_state_changes{0};

    // Input selection (host lock).
    int m_input_form = 1;
    int m_stream_type = kAc3;
    int m_stream_number = 0;
    int m_pending_form = 0;
    int m_pending_type = 0;
    int m_pending_number = 0;
    std::atomic<bool> m_input_change_pending{false};
    int m_ac3_byte_swap = 1;

    // Decoder settings (host lock).
    int m_output_mode = 2;
    std::array<std::int32_t, 7> m_ac3_settings{2, 128, 128, 128, 3, 0, 0};  // settings 1..7
    int m_ac3_stereo_mode = 1;
    int m_extra_channel = 0;
    bool m_reopen_codec = false;
    // Work for the decode thread's next look at the decoders (host lock;
    // the flag is read without it).
    std::vector<DecoderCall> m_decoder_calls;
    bool m_reload_codecs = false;       // Play from Stopped: fresh decoders with the settings
    bool m_reset_mpeg_on_reload = false; // ... and the armed ReopenCodec reset of the MPEG decoder
    std::uint32_t m_ac3_settings_changes = 0;  // set_param's changes of settings 1..6
    std::atomic<bool> m_decoder_work{false};

    // Output format (host lock).
    int m_source_rate = 48000;
    int m_output_rate = 48000;
    int m_output_channels = 2;
    std::atomic<bool> m_reconfigure{false};

    // Counters and flags of the threads (host lock).
    std::uint32_t m_frames_decoded = 0;
    std::uint32_t m_frames_failed = 0;
    std::uint32_t m_last_pts_ms = 0;
    std::size_t m_frame_size = 64;
    int m_samples = 1536;
    bool m_input_short = false;
    bool m_input_empty = false;
    // The last peek found nothing although the end of input (or a drain) had
    // been signalled before it: the splitter has nothing more to give.
    bool m_input_exhausted = false;
    // Looks in a row at a splitter that holds bytes but no whole packet
    // after the end was signalled.
    int m_stalled_looks = 0;
    unsigned m_resample_phase = 0;
    // The feed thread reads from the splitter without the host lock; what it
    // read is stored only while these are as they were when it began.
    std::uint32_t m_ring_epoch = 0;  // the ring and the pending bytes emptied
    std::uint32_t m_look_epoch = 0;  // the end of input to be seen afresh
    // Why the feed thread waits, for the decode thread to wake it when that
    // is over: room in the ring, or the ring gone below its comfortable fill.
    enum class FeedWait { None, Room, Rest };
    FeedWait m_feed_waits = FeedWait::None;

    // Decoders: the decode thread's (see above).
    Codec m_ac3;
    Codec m_mpeg;
    int m_decoder_channels = 2;  // the channel count of the settings the decoders hold

    std::unique_ptr<WaveOutRenderer> m_output;
    std::unique_ptr<ByteRing> m_ring;

    // Feed thread's own packet buffer; the pending bytes are those of a
    // converted packet that did not fit the ring yet (host lock).
    std::vector<std::uint8_t> m_packet;
    std::vector<std::uint8_t> m_pending;
    std::size_t m_pending_at = 0;
    // What the feed thread read just as an input change came, kept for the
    // new input (host lock).
    std::vector<std::uint8_t> m_held;
    int m_held_form = 1;
    LpcmConverter m_lpcm;

    // Decode thread's buffers: the assembled frame, its sample rate, and the PCM.
    std::vector<std::uint16_t> m_frame;
    std::size_t m_frame_bytes = 0;
    int m_frame_rate = 0;
    int m_frame_type = kAc3;
    std::vector<std::int16_t> m_pcm;
    std::size_t m_pcm_bytes = 0;
    // The sound left out at the stream's edges (host lock; the decode
    // thread applies it to m_pcm under that lock).
    EdgeTrim m_trim;
    bool m_pcm_new_format = false;  // m_pcm needs the output reconfigured first

    WakeCounter m_feed_wake;
    WakeCounter m_decode_wake;
    platform::Event m_drain_done{platform::EventReset::Auto};
    std::unique_ptr<platform::Thread> m_decode_thread;
    std::unique_ptr<platform::Thread> m_feed_thread;
};

// Output mode -> the six channel positions handed to the decoders.
extern const std::int32_t kChannelMapTable[8][6];

}  // namespace sonora
