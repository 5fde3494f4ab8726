#pragma once
// The IVideoCdNavigator object: recognises the disc, owns the play
// sequencer, binds the presenter (Cdstage) and runs the worker that steps
// the sequencer and pumps the presenter. One instance a process (Exports.cpp).
//
// Threads: the worker calls Process; every other operation runs on the
// caller's thread. m_lock guards the disc context, the sequencer and the
// item and motion fields; it is never held across a call into the
// presenter or a wait. The presenter has no lock of its own: its calls are
// ordered by the engine gate. The worker makes its calls (start an item,
// pump) inside the gate; an operation holds the gate, waits for the
// worker's call under way to return and then calls. The worker never
// pumps while paused, so a pump waits only for room that a running
// splitter makes. A move to another list or track holds the gate, ends the
// item with IVideoCdPresenter::StopNow and then changes the sequencer; Stop
// closes the gate for good.
//
// The worker rests on its wake event (auto-reset), set by every operation
// that changes navigation, for at most the time the sequencer names (0
// while an item plays, the time left of a wait, else no time-out); the quit
// event ends it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "CriticalSection.h"
#include "EngineGate.h"
#include "Event.h"
#include "IVideoCdNavigator.h"
#include "IVideoCdPresenter.h"
#include "Library.h"
#include "Message.h"
#include "NoticeWindow.h"
#include "PlaySequencer.h"
#include "Thread.h"

namespace cdpilot {

class VideoCdNavigator final : public IVideoCdNavigator {
public:
    explicit VideoCdNavigator(const Cdpilot::tagCreateParam* param);
    ~VideoCdNavigator() override;

    std::uint32_t Initialize(const Cdpilot::tagCreateParam* param) override;
    std::uint32_t GetVersion(std::int32_t* out) override;
    std::uint32_t GetLastError() override;
    std::uint32_t Close() override;
    std::uint32_t Process() override;
    std::uint32_t MenuCall(std::uint32_t type, std::uint32_t arg) override;
    std::uint32_t Stop() override;
    std::uint32_t PauseOn() override;
    std::uint32_t PauseOff() override;
    std::uint32_t Play(std::uint32_t from_ms, std::uint32_t to_ms) override;
    std::uint32_t SetRate(std::int32_t rate) override;
    std::uint32_t GetParam(std::uint32_t id, std::int32_t* value) override;
    std::uint32_t SetParam(std::uint32_t id, std::uintptr_t value) override;
    std::uint32_t GetRate(std::int32_t* rate) override;
    std::uint32_t GetLength(std::int32_t* ms) override;
    std::uint32_t GetPosition(std::int32_t* ms) override;
    std::uint32_t GetStartPosition(std::int32_t* ms) override;
    std::uint32_t GetEndPosition(std::int32_t* ms) override;
    std::uint32_t SetPosition(std::uint32_t ms) override;

    // What creation itself found (0: the navigator runs).
    std::uint32_t create_error() const { return m_create_error.load(); }

    // For tests: the worker loops; wake it (after driving the clock).
    bool worker_running() const { return m_running.load(); }
    void wake();
    // For tests: where the sequencer stands.
    StepState step_state();
    PlayItem current_item();
    DiscType disc_type();
    std::uint32_t rest_ms() const { return m_rest_ms.load(); }

private:
    void create_disc_context();
    void load_presenter();
    void unload_presenter();
    void worker_body();
    void end_worker();
    // Stops the item under way and closes the gate for good.
    void stop_for_good();
    // Calls `call` with the presenter, the worker making no call meanwhile;
    // false (nothing called) without a presenter.
    bool with_presenter(const std::function<void(IVideoCdPresenter&)>& call);
    void wait_worker_call();
    std::uint32_t start_item(std::unique_lock<platform::CriticalSection>& lock, std::uint64_t planned);
    // The disc is a Video CD with something to play (type and tracks).
    bool playable_disc() const;
    // No item has started since the disc was opened or the user last moved.
    bool nothing_played() const { return m_played_at_moves != m_moves.load(); }
    // Reports `code` (last error and message 2027) and stops for good.
    void fail(std::unique_lock<platform::CriticalSection>& lock, std::uint32_t code);
    bool overtaken(std::uint64_t planned) const { return m_moves.load() != planned; }
    void set_motion_from_rate(std::int32_t rate);
    std::uint32_t change_rate(std::int32_t rate);
    bool move(std::uint32_t type, std::uint32_t arg, std::uint32_t& result);

    platform::CriticalSection m_lock;
    platform::EngineGate m_gate;
    std::unique_ptr<platform::Event> m_quit;
    std::unique_ptr<platform::Event> m_wake;
    std::unique_ptr<platform::Thread> m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<std::uint32_t> m_rest_ms{platform::kInfinite};
    std::atomic<bool> m_initialized{false};
    std::atomic<std::uint32_t> m_create_error{0};
    // Counts the moves and stops begun: a worker step planned before one
    // is dropped. (Queries also hold the gate, but change nothing.)
    std::atomic<std::uint64_t> m_moves{0};

    std::unique_ptr<platform::Library> m_stage_library;
    IVideoCdPresenter* m_presenter = nullptr;  // set before the worker starts, cleared after it ended
    // Message 2027 raised before the owner names the window is kept for it.
    platform::NoticeWindow m_window;

    // Guarded by m_lock.
    std::unique_ptr<PsdContext> m_ctx;
    std::unique_ptr<PlaySequencer> m_seq;
    std::uint32_t m_last_error = 0;
    std::int32_t m_rate = 1000;
    std::int32_t m_motion = kVcdMotionClosed;
    bool m_paused = false;
    bool m_stopped = false;
    char m_drive = 0;
    std::uint32_t m_item_start = 0;
    std::uint32_t m_item_end = 0;
    std::uint32_t m_video_type = 0;
    std::uint32_t m_unplayable_run = 0;  // items in a row that played nothing
    // The move count (m_moves) when an item last started; another value:
    // nothing has played since the last move.
    std::uint64_t m_played_at_moves = ~std::uint64_t{0};
};

}  // namespace cdpilot
