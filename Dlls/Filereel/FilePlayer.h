#pragma once
// The file player object: the splitter bound to its embedded record, the
// open file and what its probe found, and the sending thread.
//
// Threads: the callers of the operations (serialised among themselves by
// the operation token, never a lock held across a call out), and the
// sending thread, which runs SendChunk steps while sending is on. An
// operation that moves the file or resets the ring first turns sending off
// and waits until a step under way has ended (halt_sending); the fields
// marked "sending" are then the operation's until it turns sending on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Filereel.h"
#include "MediaProbe.h"
#include "Message.h"
#include "SpInterface.h"

namespace platform {
class File;
class Library;
class MessageTarget;
class Thread;
}  // namespace platform

namespace filereel {

class FilePlayer final : public IFilePlayer {
public:
    FilePlayer();
    ~FilePlayer() override;
    FilePlayer(const FilePlayer&) = delete;
    FilePlayer& operator=(const FilePlayer&) = delete;

    ResultCode GetLastError() override;
    ResultCode Play() override;
    ResultCode Stop() override;
    ResultCode Pause() override;
    ResultCode Resume() override;
    ResultCode ScanOff() override { return kOk; }
    ResultCode SetRate(std::int32_t speed) override;
    ResultCode Open(const char* path) override;
    ResultCode Unsupported() override { return kEndOfData; }
    ResultCode Control(std::uint32_t id, void* data) override;
    ResultCode Reserved(std::int32_t, std::int32_t, std::int32_t) override { return kOk; }
    ResultCode GetLength(std::uint8_t out[3]) override;
    ResultCode GetPosition(std::uint8_t out[3]) override;
    ResultCode SetPosition(const std::uint8_t hms[3]) override;
    ResultCode SendChunk() override;

private:
    class OperationToken;

    // Stands between the splitter (and the decoders it runs) and the
    // notification window: passes every message on, and turns the end of
    // a file from which nothing could be decoded into an error.
    class Relay final : public platform::MessageTarget {
    public:
        explicit Relay(FilePlayer& player) : m_player(player) {}
        void post(platform::Message message) override;

    private:
        FilePlayer& m_player;
    };

    // Starts the splitter on the ring as filled (from the file's first
    // frame or not), its messages through the relay.
    ResultCode start_splitter(bool from_start);
    bool something_decoded();

    void bind_splitter();
    void start_thread();
    void thread_body();

    // Sending on and off. halt_sending returns once no step runs.
    void halt_sending();
    void resume_sending();

    // The splitter's answer is passed on unless it is "nothing left" (0xC0001).
    static ResultCode start_answer(ResultCode r);
    void internal_stop();
    ResultCode fill_at(std::int64_t offset);
    ResultCode play_locked();
    void reposition(std::int32_t speed, std::int64_t offset);
    void set_speed_parameter();
    std::int64_t offset_of_seconds(std::int64_t seconds);
    std::int64_t offset_of_ms(std::uint64_t ms) const;  // by the file's length in time, in whole sectors
    void clear_sending_flags();
    void close_file();

    // One step of the sending thread (or a direct SendChunk call).
    ResultCode send_step();
    ResultCode scan_jump(ResultCode verdict);
    void reset_ring_indices();
    void end_of_input();
    std::uint32_t ring_room() const;

    SpInterface m_sp;
    std::unique_ptr<platform::Library> m_sieve;
    bool m_bound = false;
    std::atomic<ResultCode> m_status{kOk};
    std::atomic<platform::MessageTarget*> m_window{nullptr};  // set by operations, read by the relay
    Relay m_relay{*this};
    // A picture size came from the video decoder since the file was opened.
    std::atomic<bool> m_picture_seen{false};

    // Operations only (under the operation token).
    std::string m_path;
    MediaInfo m_info;
    std::atomic<std::uint8_t> m_state{kStopped};
    std::atomic<std::int32_t> m_speed{1000};  // read by sending steps
    std::int32_t m_kept_speed = 1000;

    // Sending (see above).
    std::unique_ptr<platform::File> m_file;
    std::int64_t m_size = 0;
    std::int64_t m_scan_unit = 0;   // bytes of half a second
    bool m_end_of_file = false;
    bool m_short_read_seen = false;  // a short read set the end of input; the next ends the data
    bool m_past_end_seen = false;    // a forward jump passed the end once
    std::int64_t m_back_extra = 0;   // backward scans: how much further back each repeat goes

    // The sending thread's control, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_sending = false;
    std::atomic<bool> m_sending_on{false};  // mirror for the room wait's predicate
    bool m_in_step = false;
    bool m_kill = false;
    std::atomic<bool> m_killing{false};
    bool m_op_busy = false;
    std::uint64_t m_generation = 0;  // changes whenever sending is turned on or off
    std::unique_ptr<platform::Thread> m_thread;
};

}  // namespace filereel
