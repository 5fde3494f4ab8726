#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "AudioInterface.h"
#include "InputRing.h"
#include "CriticalSection.h"
#include "Event.h"
#include "IAudioDec.h"
#include "Library.h"
#include "Lpcm.h"
#include "Message.h"
#include "Thread.h"
#include "WaveOutRenderer.h"

namespace sonora {

enum class PlayState : int { Closed = 0, Open = 1, Playing = 2, Paused = 3, Stopped = 4 };

// The audio host (one per process): its play state, parameters, the two
// decoder libraries, the input ring, the output, and the feed and decode
// threads that move packets from the splitter to the output.
//
// Locks: the host lock guards the state below; the codec lock guards the
// decoder objects and their libraries (held for each Decode, so no library
// is unloaded under a running decode); the output has its own lock. Order:
// host lock, then codec lock, then output lock.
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
    enum StreamType : int { kAc3 = 0, kMpeg = 1, kLpcm = 2 };
    // The MPEG decoder's setting: bytes handed with each Decode call.
    static constexpr std::int32_t kMpegFrameBytes = 13;
    // ... and its Layer III reset (a null value: without resynchronising).
    static constexpr std::int32_t kMpegLayer3Reset = 12;

    // Decoders (codec lock taken inside).
    bool open_codecs();
    void close_codecs();
    void load_codec(Codec& codec, const char* file_name);
    void apply_decoder_settings();
    void send_ac3(std::int32_t id, const void* value);
    void send_mpeg(std::int32_t id, const void* value);
    int output_channels_wanted() const;  // host lock held

    void stop_threads();
    void resume_threads_locked();

    // Feed thread (FeedThread.cpp).
    void feed_loop(std::stop_token stop);
    void fetch_packet_locked();
    void accept_payload_locked(const std::uint8_t* payload, std::size_t size, int kind, std::uint8_t lpcm_attributes);
    bool drain_pending_locked();

    // Decode thread (DecodeThread.cpp).
    void decode_loop(std::stop_token stop);
    void reset_counters();
    void apply_input_change_locked();
    bool assemble_frame_locked(bool at_end);
    bool find_sync_locked();
    bool decode_frame();
    void reconfigure_output();
    void end_of_stream_flush();
    bool input_ended() const;

    // Set at construction, constant afterwards.
    AudioInterface* const m_record;
    platform::MessageTarget* m_owner = nullptr;
    orvex::ResultCode m_status = 0;

    mutable platform::CriticalSection m_lock;  // the host lock
    std::atomic<PlayState> m_state{PlayState::Closed};
    std::atomic<bool> m_quit{false};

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
    unsigned m_resample_phase = 0;

    // Decoders (codec lock).
    std::mutex m_codec_lock;
    Codec m_ac3;
    Codec m_mpeg;

    std::unique_ptr<WaveOutRenderer> m_output;
    std::unique_ptr<ByteRing> m_ring;

    // Feed thread's own state; the pending bytes are those of a converted
    // packet that did not fit the ring yet (host lock).
    std::vector<std::uint8_t> m_packet;
    std::vector<std::uint8_t> m_pending;
    std::size_t m_pending_at = 0;
    LpcmConverter m_lpcm;

    // Decode thread's buffers: the assembled frame, its sample rate, and the PCM.
    std::vector<std::uint16_t> m_frame;
    std::size_t m_frame_bytes = 0;
    int m_frame_rate = 0;
    int m_frame_type = kAc3;
    std::vector<std::int16_t> m_pcm;
    std::size_t m_pcm_bytes = 0;
    bool m_pcm_new_format = false;  // m_pcm needs the output reconfigured first

    platform::Event m_run{platform::EventReset::Manual};
    platform::Event m_drain_done{platform::EventReset::Auto};
    std::unique_ptr<platform::Thread> m_decode_thread;
    std::unique_ptr<platform::Thread> m_feed_thread;
};

// Output mode -> the six channel positions handed to the decoders.
extern const std::int32_t kChannelMapTable[8][6];

}  // namespace sonora
