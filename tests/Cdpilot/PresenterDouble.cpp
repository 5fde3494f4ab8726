/*
 * Records calls made on a scripted presenter and answers them from one shared state, which a test
 * reads and adjusts through the exported accessor. Create makes the presenter, Open arms its pump
 * countdown, and Process counts down until it reports the end. Pause, Resume, Play and StopNow
 * change flags that a waiting Process watches through the condition variable. The mutex guards the
 * shared state, while in_call marks how long a call lasts, so overlaps show even when the mutex is
 * free.
 */
#include "PresenterDouble.h"

#include <chrono>
#include <memory>

#include "Export.h"
#include "IVideoCdPresenter.h"

namespace {

PresenterDoubleState g_state;

class Presenter final : public IVideoCdPresenter {
public:
    ~Presenter() override = default;

    std::uint32_t GetLastError() override {
        Call c(this, "");
        return 0;
    }
    std::uint32_t Open(const Cdstage::tagPlayItem* item) override {
        // The order of the two locals matters in methods like this one: `lock` is destroyed before
        // `c`, whose destructor takes the same non-recursive mutex. Swapped, the method would
        // deadlock on return.
        Call c(this, "Open " + std::string(item->Path) + " " + std::to_string(item->StartSector) + " " +
                         std::to_string(item->EndSector) + " " + std::to_string(item->VideoMode));
        std::scoped_lock lock(g_state.mutex);
        ++g_state.opens;
        g_state.pumps_left = g_state.pumps_per_item;
        // A stop holds across pumps and is cleared here, not by Play, so after StopNow each pump
        // reports the end until the next Open.
        g_state.stop_now = false;
        return 0;
    }
    std::uint32_t Play(std::uint32_t from, std::uint32_t to) override {
        Call c(this, "Play " + std::to_string(from) + " " + std::to_string(to));
        std::scoped_lock lock(g_state.mutex);
        g_state.paused = false;
        // The pause is lifted even when a test has set a failing result.
        return g_state.play_result;
    }
    std::uint32_t Process(std::int32_t* state) override {
        std::unique_lock lock(g_state.mutex);
        // Counted by hand instead of through Call, because the lock must be held into the waits
        // below. They release the mutex but leave in_call raised, so a Pause arriving meanwhile
        // counts as overlapping.
        enter_locked();
        if (g_state.paused) ++g_state.pumps_while_paused;
        if (g_state.slow_ring) {
            // Room comes a few milliseconds later while the splitter runs;
            // a paused splitter makes none.
            g_state.changed.wait_for(lock, std::chrono::milliseconds(2), [] { return g_state.stop_now; });
            // This wait has no time limit: a paused pump stays here until the pause is lifted or
            // StopNow comes.
            g_state.changed.wait(lock, [] { return g_state.stop_now || !g_state.paused; });
        }
        // With pumps_per_item at 3, the pumps leave 2, 1 and 0, and the third reports the end. The
        // count stays at 0 afterwards.
        if (g_state.pumps_left > 0) --g_state.pumps_left;
        *state = g_state.pumps_left == 0 || g_state.stop_now ? kCdstageEnded : kCdstageRunning;
        leave_locked();
        return 0;
    }
    std::uint32_t Pause() override {
        Call c(this, "Pause");
        std::scoped_lock lock(g_state.mutex);
        g_state.paused = true;
        return 0;
    }
    std::uint32_t Resume() override {
        Call c(this, "Resume");
        std::scoped_lock lock(g_state.mutex);
        g_state.paused = false;
        g_state.changed.notify_all();
        return 0;
    }
    // Only recorded: the countdown and stop_now keep their values, so a later pump carries on as
    // before.
    std::uint32_t Stop(std::uint32_t clear) override { Call c(this, "Stop " + std::to_string(clear)); return 0; }
    std::uint32_t Seek(std::uint32_t sector) override { Call c(this, "Seek " + std::to_string(sector)); return 0; }
    std::uint32_t SetRate(std::int32_t rate, std::int32_t position) override {
        Call c(this, "SetRate " + std::to_string(rate) + " " + std::to_string(position));
        m_rate = rate;
        return 0;
    }
    std::uint32_t SetVideoMode(std::uint32_t) override { return 0; }
    std::uint32_t Reserved(std::uintptr_t) override { return 0; }
    std::uint32_t GetRate(std::int32_t* rate) override { Call c(this, ""); *rate = m_rate; return 0; }
    std::uint32_t GetLength(std::int32_t* sectors) override {
        Call c(this, "");
        std::scoped_lock lock(g_state.mutex);
        *sectors = g_state.length_sectors;
        return 0;
    }
    std::uint32_t GetPosition(std::int32_t* sector) override { Call c(this, ""); *sector = 0; return 0; }
    std::uint32_t GetTime(std::int32_t* seconds) override {
        Call c(this, "");
        std::scoped_lock lock(g_state.mutex);
        *seconds = g_state.time_seconds;
        return 0;
    }
    std::uint32_t SetParam(std::uint32_t id, void*) override { Call c(this, "SetParam " + std::to_string(id)); return 0; }
    std::uint32_t GetParam(std::uint32_t id, std::int32_t* value) override {
        Call c(this, "");
        std::scoped_lock lock(g_state.mutex);
        // As the presenter answers it: "data left" only to a query that
        // comes in as 0.
        if (id == kCdstageParamDataRemaining) *value = (*value == 0 && g_state.pumps_left > 0) ? 1 : 0;
        if (id == kCdstageParamDecoderError) *value = 0;
        return 0;
    }
    std::uint32_t StopNow() override {
        // May come while a pump waits: it ends the wait, and is not a call
        // that must be ordered.
        std::scoped_lock lock(g_state.mutex);
        g_state.stop_now = true;
        g_state.calls.push_back("StopNow");
        g_state.changed.notify_all();
        return 0;
    }

private:
    struct Call {
        Call(Presenter*, const std::string& name) {
            std::scoped_lock lock(g_state.mutex);
            enter_locked();
            // An empty name keeps a query out of the recorded calls while still checking it for
            // overlap.
            if (!name.empty()) g_state.calls.push_back(name);
        }
        ~Call() {
            std::scoped_lock lock(g_state.mutex);
            leave_locked();
        }
    };
    static void enter_locked() {
        // The old value is tested, so the first call in counts nothing and a second one inside it
        // counts one overlap.
        if (g_state.in_call++ > 0) ++g_state.overlapping_calls;
    }
    static void leave_locked() {
        --g_state.in_call;
        g_state.changed.notify_all();
    }
    // Kept per presenter, outside the shared state, so reset() leaves it alone and a newly created
    // presenter starts at 1000 again.
    std::int32_t m_rate = 1000;
};

std::unique_ptr<Presenter> g_presenter;

}  // namespace

ORVEX_EXPORT PresenterDoubleState* PresenterDouble_State() { return &g_state; }

ORVEX_EXPORT std::uint32_t CdstageEngine_Create(const Cdstage::tagCreateParam* param, IVideoCdPresenter** out) {
    {
        std::scoped_lock lock(g_state.mutex);
        g_state.disc_mode = param ? param->DiscMode : 0;
    }
    // Replaces and destroys any earlier presenter, so pointers handed out before become invalid.
    // The recorded state survives.
    g_presenter = std::make_unique<Presenter>();
    *out = g_presenter.get();
    return 0;
}

ORVEX_EXPORT std::uint32_t CdstageEngine_Destroy(IVideoCdPresenter* presenter) {
    // A pointer other than the current presenter is ignored, and success is still returned.
    if (presenter == g_presenter.get()) g_presenter.reset();
    return 0;
}
