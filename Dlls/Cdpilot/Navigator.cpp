// Creation, the presenter binding, the worker and its step.
#include "Navigator.h"

#include <cctype>

#include "Debug.h"
#include "ItemPlan.h"

namespace cdpilot {
namespace {

constexpr std::uint32_t kStopAgainMs = 20;  // a call that started after a StopNow is stopped again
// Items in a row that play nothing before the worker rests: lists that
// lead round and round without a playable item would keep it busy.
constexpr std::uint32_t kMaxUnplayableRun = 1000;

}  // namespace

VideoCdNavigator::VideoCdNavigator(const Cdpilot::tagCreateParam* param) {
    if (!param) {
        m_last_error = m_create_error = kBadArgument;
        return;
    }
    Initialize(param);
}

VideoCdNavigator::~VideoCdNavigator() { Close(); }

std::uint32_t VideoCdNavigator::Initialize(const Cdpilot::tagCreateParam* param) {
    if (!param) return kBadArgument;
    if (m_initialized.exchange(true)) return kBadArgument;  // the constructor's call only
    m_drive = static_cast<char>(std::toupper(static_cast<unsigned char>(param->Drive[0])));
    create_disc_context();
    m_quit = std::make_unique<platform::Event>(platform::EventReset::Manual);
    m_wake = std::make_unique<platform::Event>(platform::EventReset::Auto);
    m_rest_ms = platform::kInfinite;
    try {
        m_worker = std::make_unique<platform::Thread>("cdpilot worker", [this](std::stop_token) { worker_body(); }, true);
    } catch (...) {
        m_last_error = m_create_error = kThreadFailed;
        return m_last_error;
    }
    load_presenter();
    // What the worker meets from now on (a disc that is no Video CD) is
    // reported to the window, not by a refusal of the navigator.
    m_create_error = m_last_error;
    m_worker->resume();
    m_wake->set();
    return kOk;
}

void VideoCdNavigator::create_disc_context() {
    std::scoped_lock lock(m_lock);
    m_seq.reset();
    m_ctx = std::make_unique<PsdContext>(m_drive);
    m_seq = std::make_unique<PlaySequencer>(*m_ctx);
    platform::debug_printf("Cdpilot: drive %c: type %d, %u tracks, %zu entries, descriptor %zu bytes\n", m_drive,
                           static_cast<int>(m_ctx->type()), m_ctx->track_count(), m_ctx->entries().size(),
                           m_ctx->descriptor_size());
}

void VideoCdNavigator::load_presenter() {
    m_stage_library = platform::Library::load("CDSTAGE.Dll");
    if (!m_stage_library) {
        m_last_error = kEngineNotLoaded;
        return;
    }
    auto create = m_stage_library->function<CdstageEngineCreateFn>("CdstageEngine_Create");
    if (!create) {
        m_last_error = kEngineEntryMissing;
        return;
    }
    Cdstage::tagCreateParam param{};
    {
        std::scoped_lock lock(m_lock);
        param.DiscMode = m_ctx && m_ctx->type() == DiscType::RawVideoCd ? 1 : 0;
    }
    IVideoCdPresenter* presenter = nullptr;
    m_last_error = create(&param, &presenter);
    m_presenter = presenter;
    if (m_last_error == kOk && m_presenter) m_last_error = m_presenter->GetLastError();
}

void VideoCdNavigator::unload_presenter() {
    if (m_presenter && m_stage_library)
        if (auto destroy = m_stage_library->function<CdstageEngineDestroyFn>("CdstageEngine_Destroy")) destroy(m_presenter);
    m_presenter = nullptr;
    m_stage_library.reset();
}

std::uint32_t VideoCdNavigator::Close() {
    stop_for_good();
    end_worker();
    unload_presenter();
    std::scoped_lock lock(m_lock);
    m_seq.reset();
    m_ctx.reset();
    m_motion = kVcdMotionClosed;
    return kOk;
}

void VideoCdNavigator::wake() {
    if (m_wake) m_wake->set();
}

void VideoCdNavigator::worker_body() {
    m_running = true;
    for (;;) {
        const int which = platform::wait_any({m_quit.get(), m_wake.get()}, m_rest_ms.load());
        if (which == 0 || which == platform::kWaitFailed) break;
        Process();
    }
    m_running = false;
}

void VideoCdNavigator::end_worker() {
    if (!m_worker) return;
    if (m_quit) m_quit->set();
    m_worker->resume();  // a worker never resumed ends at once
    if (!m_worker->on_this_thread()) m_worker->join();
    m_worker.reset();
}

void VideoCdNavigator::wait_worker_call() {
    // The worker's call returns: a pump waits only for room that a running
    // splitter makes (the worker does not pump while paused).
    while (!m_gate.wait_idle(kStopAgainMs)) {
    }
}

bool VideoCdNavigator::with_presenter(const std::function<void(IVideoCdPresenter&)>& call) {
    if (!m_presenter) return false;
    m_gate.hold();
    if (!m_worker || !m_worker->on_this_thread()) wait_worker_call();
    call(*m_presenter);
    m_gate.release();
    return true;
}

void VideoCdNavigator::stop_for_good() {
    m_gate.close();
    ++m_moves;
    if (m_presenter) {
        m_presenter->StopNow();
        if (!m_worker || !m_worker->on_this_thread())
            while (!m_gate.wait_idle(kStopAgainMs)) m_presenter->StopNow();
    }
    bool first = false;
    {
        std::scoped_lock lock(m_lock);
        first = !m_stopped;
        m_stopped = true;
        if (m_presenter) m_motion = kVcdMotionStopped;
        m_rest_ms = platform::kInfinite;
    }
    if (m_quit) m_quit->set();
    if (first && m_presenter) m_presenter->Stop(1);
}

std::uint32_t VideoCdNavigator::Process() {
    if (!m_gate.wait_open()) {
        m_rest_ms = platform::kInfinite;
        return kOk;
    }
    std::unique_lock lock(m_lock);
    // Read under the lock a move restarts the list under, with the step: a
    // step taken on the restarted list is never counted as planned before
    // the move (which would drop it, leaving the new list's first item
    // unstarted).
    const std::uint64_t planned = m_moves.load();
    if (m_stopped || !m_seq || m_paused) {
        // Paused: nothing is pumped until PauseOff wakes the worker.
        m_rest_ms = platform::kInfinite;
        return kOk;
    }
    if (!playable_disc()) {
        fail(lock, kNoVideoCd);
        return kOk;
    }
    const StepAnswer answer = m_seq->step();
    if (m_seq->finished()) {
        // The last track of a disc of plain tracks has ended.
        if (nothing_played()) {
            fail(lock, kNothingPlayable);
            return kOk;
        }
        lock.unlock();
        stop_for_good();
        return kOk;
    }
    std::uint32_t result = kOk;
    if (answer == StepAnswer::StartItem) {
        result = start_item(lock, planned);
    } else if (answer == StepAnswer::Pump) {
        if (!m_presenter) {
            m_rest_ms = platform::kInfinite;
            return kOk;
        }
        lock.unlock();
        std::int32_t state = kCdstageRunning;
        std::int32_t item_error = 0;
        const bool pumped = m_gate.pass([&] {
            if (overtaken(planned)) return false;
            m_presenter->Process(&state);
            // An item whose sectors could not all be read ended early or
            // played nothing: said, not passed over.
            if (state == kCdstageEnded) m_presenter->GetParam(kCdstageParamDecoderError, &item_error);
            return true;
        });
        lock.lock();
        if (pumped && !overtaken(planned) && state == kCdstageEnded) {
            if (item_error != 0) {
                fail(lock, static_cast<std::uint32_t>(item_error));
                return static_cast<std::uint32_t>(item_error);
            }
            m_seq->item_ended();
        }
    }
    // Lists that lead nowhere, or round and round, without one item that
    // plays: said, never left as an endless rest.
    if (m_seq && !m_stopped && m_seq->state() == StepState::Idle && nothing_played()) {
        fail(lock, kNothingPlayable);
        return result;
    }
    if (m_seq) m_rest_ms = m_seq->rest_ms();
    return result;
}

bool VideoCdNavigator::playable_disc() const {
    if (!m_ctx) return false;
    switch (m_ctx->type()) {
    case DiscType::PlaySequence: return true;
    case DiscType::VideoCd:
    case DiscType::RawVideoCd: return m_ctx->track_count() > 0;
    default: return false;
    }
}

void VideoCdNavigator::fail(std::unique_lock<platform::CriticalSection>& lock, std::uint32_t code) {
    platform::debug_printf("Cdpilot: stops with error 0x%X\n", code);
    // An error not yet read (an item the presenter refused) is the cause.
    if (m_last_error == kOk) m_last_error = code;
    if (m_seq) m_seq->halt();
    lock.unlock();
    // Stopped before the owner hears of it: what it then asks shows the stop.
    stop_for_good();
    m_window.notify(platform::kMessageEngineError);
    lock.lock();
}

std::uint32_t VideoCdNavigator::start_item(std::unique_lock<platform::CriticalSection>& lock, std::uint64_t planned) {
    const PlayItem item = m_seq->item();
    const ItemPlan plan = plan_item(*m_ctx, item, m_seq->state() == StepState::Playing ? m_ctx->playing_time() : 0);
    m_video_type = plan.video_type;
    const Cdstage::tagPlayItem record = to_play_item(plan);
    platform::debug_printf("Cdpilot: item kind %d index %u: %s sectors %u..%u\n", item.kind, item.index,
                           record.Path, record.StartSector, record.EndSector);
    const bool playable = m_presenter && plan.end != 0 && plan.end != plan.start;
    std::uint32_t result = kOk;
    bool started = false;
    if (playable) {
        lock.unlock();
        m_gate.pass([&] {
            if (overtaken(planned)) return false;
            result = m_presenter->Open(&record);
            if (result == kOk) result = m_presenter->Play(0, 0);
            started = true;
            return true;
        });
        lock.lock();
        if (overtaken(planned) || m_stopped) return kOk;  // a move or a stop overtook the start
    }
    if (started && result == kOk) {
        m_rate = 1000;
        m_motion = kVcdMotionPlaying;
        m_paused = false;
        m_item_start = plan.start;
        m_item_end = plan.end;
        m_unplayable_run = 0;
        m_played_at_moves = planned;
        return kOk;
    }
    // Nothing played: the sequence moves on as after the item's end.
    m_seq->item_ended();
    if (++m_unplayable_run >= kMaxUnplayableRun) {
        m_seq->halt();
        m_unplayable_run = 0;
    }
    if (result != kOk) {
        m_last_error = result;
        lock.unlock();
        m_window.notify(platform::kMessageEngineError);
        lock.lock();
    }
    return result;
}

StepState VideoCdNavigator::step_state() {
    std::scoped_lock lock(m_lock);
    return m_seq ? m_seq->state() : StepState::Idle;
}

PlayItem VideoCdNavigator::current_item() {
    std::scoped_lock lock(m_lock);
    return m_seq ? m_seq->item() : PlayItem{};
}

DiscType VideoCdNavigator::disc_type() {
    std::scoped_lock lock(m_lock);
    return m_ctx ? m_ctx->type() : DiscType::None;
}

}  // namespace cdpilot
