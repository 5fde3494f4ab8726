#pragma once
// The presenter object behind IVideoCdPresenter. Its operations are spread
// over Presenter.cpp (construction, binding, queries, parameters),
// Playback.cpp (opening, playing, stopping, seeking, rates, scan steps),
// Feed.cpp (Process: reading ahead and handing packs to the splitter) and
// PlayOut.cpp (the play-out thread that waits for the splitter's end).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "Cdstage.h"
#include "File.h"
#include "Library.h"
#include "RawSectorRing.h"
#include "SpInterface.h"

class IDiscManager;
namespace platform {
class MessageTarget;
}

namespace cdstage {

// Play states.
inline constexpr std::int32_t kPlaying = 0;
inline constexpr std::int32_t kPaused = 1;
inline constexpr std::int32_t kStopped = 2;

inline constexpr std::uint32_t kRingSlots = 256;

class VideoCdPresenter final : public IVideoCdPresenter {
public:
    explicit VideoCdPresenter(const Cdstage::tagCreateParam* param);
    ~VideoCdPresenter() override;
    VideoCdPresenter(const VideoCdPresenter&) = delete;
    VideoCdPresenter& operator=(const VideoCdPresenter&) = delete;

    std::uint32_t GetLastError() override;
    std::uint32_t Open(const Cdstage::tagPlayItem* item) override;
    std::uint32_t Play(std::uint32_t from, std::uint32_t to) override;
    std::uint32_t Process(std::int32_t* state) override;
    std::uint32_t Pause() override;
    std::uint32_t Resume() override;
    std::uint32_t Stop(std::uint32_t clear) override;
    std::uint32_t Seek(std::uint32_t sector) override;
    std::uint32_t SetRate(std::int32_t rate, std::int32_t position) override;
    std::uint32_t SetVideoMode(std::uint32_t mode) override;
    std::uint32_t Reserved(std::uintptr_t argument) override;
    std::uint32_t GetRate(std::int32_t* rate) override;
    std::uint32_t GetLength(std::int32_t* sectors) override;
    std::uint32_t GetPosition(std::int32_t* sector) override;
    std::uint32_t GetTime(std::int32_t* seconds) override;
    std::uint32_t SetParam(std::uint32_t id, void* value) override;
    std::uint32_t GetParam(std::uint32_t id, std::int32_t* value) override;
    std::uint32_t StopNow() override;

private:
    class Turn;
    struct Step;

    // Binding (Presenter.cpp).
    std::uint32_t bind_disc_manager();
    void unbind_disc_manager();
    std::uint32_t bind_splitter();
    void unbind_splitter();

    // Playback (Playback.cpp); each runs inside a turn.
    std::uint32_t play(Turn& turn, std::int32_t from, std::int32_t to);
    void stop(Turn& turn, bool clear);
    void video_mode(Turn& turn, std::uint32_t mode);
    void reposition(Turn& turn, std::int32_t from);
    bool scan_step();
    std::int32_t position();
    void reset_feed();
    void reset_counters();
    // File mode: sets where the reading ends and answers the blocks
    // from `first_byte` to there.
    std::uint32_t file_blocks(std::int64_t first_byte, std::int64_t end_byte);

    // The feed (Feed.cpp), run by a Process step or a reposition. Each
    // lets the lock go around reads, waits and splitter calls (`release`),
    // and gives up when `lost` says another operation came meanwhile.
    int pump(Step& step);
    void idle(Step& step);
    void feed(Step& step);
    void read_ahead(Step& step);
    void scan_read(Step& step);
    void push_packs(Step& step);
    bool wait_for_room(Step& step);
    void take_verdict(std::uint32_t answer, bool done);
    void write_to_splitter(const std::uint8_t* bytes, std::uint32_t size);
    template <class Io>
    bool release(Step& step, bool owning, Io&& io);

    // The play-out wait (PlayOut.cpp).
    enum class PlayOut : std::uint8_t { None, Waiting, Done, Ended };
    void request_play_out();
    void play_out_loop();
    void end_play_out_thread();
    int play_out(Step& step);
    void new_item_serial();

    bool splitter() const { return m_sp != nullptr; }
    std::uint32_t splitter_room() const;  // free bytes in the splitter's ring
    // Ends a step's waits and makes its unlocked work stale.
    void interrupt();

    // Locks. m_mutex guards every field below it. It is never held across a
    // wait, a read, or a call into the splitter or the disc manager. A
    // turn (m_turn) is taken by every operation that drives the splitter
    // through calls or changes the feed: one at a time, in order. A turn
    // first interrupts the Process step (m_generation moves, its room wait
    // ends) and waits until the step no longer reads into the ring or the
    // splitter's ring (m_owning); a step finding the generation moved gives
    // up. A Process call finding a turn taken answers "running" at once.
    // The splitter takes its control calls (stop, start, run, flush) one at
    // a time: a turn's call (m_calling) and StopNow's flush (m_flushing)
    // each wait until the other is done.
    // m_changed is notified whenever m_turn, m_owning, m_busy, m_calling or
    // m_flushing drop.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_turn = false;
    bool m_busy = false;    // a Process step runs
    bool m_owning = false;  // the step reads into the rings without the lock
    bool m_calling = false;   // a turn calls the splitter or reads without the lock
    bool m_flushing = false;  // StopNow flushes the splitter without the lock
    std::atomic<std::uint64_t> m_generation{0};
    std::uint64_t m_stops = 0;  // StopNow calls so far
    // The play-out thread: asked for a wait of item m_play_out_wanted; it
    // answers through m_play_out (signalled) when that is still the item.
    std::thread m_play_out_thread;
    std::condition_variable m_play_out_changed;
    std::atomic<PlayOut> m_play_out{PlayOut::None};
    std::uint64_t m_item_serial = 0;
    std::uint64_t m_play_out_wanted = 0, m_play_out_taken = 0;
    bool m_play_out_busy = false;  // inside SP_WaitEnd
    bool m_play_out_quit = false;

    platform::MessageTarget* m_window = nullptr;
    std::uint32_t m_status = kOk;
    std::unique_ptr<RawSectorRing> m_ring;
    std::unique_ptr<platform::Library> m_splitter_library;
    std::unique_ptr<SpInterface> m_sp;
    std::unique_ptr<platform::Library> m_disc_library;
    IDiscManager* m_disc = nullptr;
    bool m_disc_mode = false;

    std::int32_t m_screen_mode = 0;
    bool m_feed_armed = false;
    std::atomic<std::int32_t> m_rate{kNormalRate};
    std::atomic<std::int32_t> m_play_state{kStopped};
    std::int32_t m_still_mode = 0;
    bool m_replay_still = false;
    std::uint32_t m_amount_read = 0;    // blocks (file mode) or sectors (disc mode)
    std::uint32_t m_packs_sent = 0;
    std::uint32_t m_amount_to_read = 0;
    std::unique_ptr<platform::File> m_file;
    std::int64_t m_file_size = 0;
    std::int64_t m_end_byte = 0;  // file mode: where the reading ends
    bool m_pack_needed = true;
    std::uint8_t m_pack[kBlockSize] = {};  // the pending pack while m_pack_needed is clear
    std::uint32_t m_pack_size = 0;
    bool m_end_of_data = false;
    bool m_read_done = false;
    bool m_read_failed = false;  // a disc read failed before the item's end, or gave sectors without sync
    std::int32_t m_item_length = 0;  // sectors
    std::int32_t m_position = 0;     // as last reported
    std::int32_t m_item_start = 0, m_item_end = 0;
    std::int32_t m_next_read = 0;    // relative to the base in disc mode
    std::int32_t m_scan_position = 0;
    std::uint32_t m_base = 0;        // disc mode: the item's first absolute sector
};

// An operation's turn: taken with the lock, held until the operation ends.
// call() runs splitter or disc calls without the lock.
class VideoCdPresenter::Turn {
public:
    explicit Turn(VideoCdPresenter& presenter);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // Not beside StopNow's flush: the splitter's stop, start and run would
    // race it (a run between the flush's stop of the decoders and their
    // answer leaves the flush waiting for good).
    template <class Call>
    void call(Call&& c) {
        m_presenter.m_changed.wait(m_lock, [&] { return !m_presenter.m_flushing; });
        m_presenter.m_calling = true;
        m_lock.unlock();
        c();
        m_lock.lock();
        m_presenter.m_calling = false;
        m_presenter.m_changed.notify_all();
    }
    // A StopNow came since the turn began: the operation must not start or
    // run the splitter again.
    bool overtaken() const { return m_presenter.m_stops != m_stops; }
    std::unique_lock<std::mutex>& lock() { return m_lock; }

private:
    VideoCdPresenter& m_presenter;
    std::unique_lock<std::mutex> m_lock;
    std::uint64_t m_stops = 0;
};

// One feed run: a Process step, or the read-ahead of a reposition (which
// holds a turn, so no step runs beside it).
struct VideoCdPresenter::Step {
    std::unique_lock<std::mutex>& lock;
    std::uint64_t stops;  // StopNow calls when the run began
    bool lost = false;
};

// Runs `io` without the lock. An owning run (reads into the rings) keeps
// every turn waiting until it is back; its bookkeeping stays valid unless
// a StopNow came. False when another operation came meanwhile: the step
// then gives up once its bookkeeping is done.
template <class Io>
bool VideoCdPresenter::release(Step& step, bool owning, Io&& io) {
    const std::uint64_t generation = m_generation.load();
    if (owning) m_owning = true;
    step.lock.unlock();
    io();
    step.lock.lock();
    if (owning) {
        m_owning = false;
        m_changed.notify_all();
    }
    if (generation == m_generation.load()) return true;
    step.lost = true;
    return false;
}

}  // namespace cdstage
