// The engine object: construction, binding of the disc manager and the
// splitter, the exported factories, state operations, control and the
// pass-through operations.
#include "PresEngine.h"

#include <cstring>


#include "CriticalSection.h"
#include "IDiscManager.h"
#include "Message.h"
#include "Signal.h"

namespace stagehand {
namespace {

using DvdMgrCreate = std::uint32_t (*)(IDiscManager**);
using DvdMgrDestroy = std::uint32_t (*)(IDiscManager*);
using SpInitialize = ResultCode (*)(SpInterface*);

// Enters the caller's disc-access lock when there is one.
class DiscLock {
public:
    explicit DiscLock(platform::CriticalSection* lock) : m_lock(lock) {
        if (m_lock) m_lock->enter();
    }
    ~DiscLock() {
        if (m_lock) m_lock->leave();
    }
    DiscLock(const DiscLock&) = delete;
    DiscLock& operator=(const DiscLock&) = delete;

private:
    platform::CriticalSection* m_lock;
};

}  // namespace

PresEngine::PresEngine(const PresEngineParam* param) {
    if (param && param->Kind == 0) {
        m_disc_lock = param->Lock;
        m_status = bind_disc_manager();
        if (m_status != kOk) return;
    }
    m_status = bind_splitter();
    if (m_status != kOk) return;
    m_state = kIdle;
    m_stopped = true;
    m_time_offset = m_next_time_offset = 0;
    m_time_base_set = false;
    m_suppress = 0;
}

ResultCode PresEngine::bind_disc_manager() {
    m_disc_library = platform::Library::load("Spindle");
    if (!m_disc_library) return kNoDiscManagerLibrary;
    auto create = m_disc_library->function<DvdMgrCreate>("DvdMgr_Create");
    auto destroy = m_disc_library->function<DvdMgrDestroy>("DvdMgr_Destroy");
    if (!create || !destroy) return kEntryPointMissing;
    DiscLock lock(m_disc_lock);
    IDiscManager* manager = nullptr;
    std::uint32_t created = create(&manager);
    if (!manager) return kDiscManagerFailed;
    if (created != 0 || manager->GetLastError() != 0) {
        // The manager is use-counted: a failed bind gives its use back.
        destroy(manager);
        return kDiscManagerFailed;
    }
    m_disc = manager;
    return kOk;
}

ResultCode PresEngine::bind_splitter() {
    m_sp = std::make_unique<SpInterface>();
    m_splitter_library = platform::Library::load("Sieve");
    if (!m_splitter_library) return kNoSplitterLibrary;
    m_sp_initialize = m_splitter_library->function<SpInitialize>("SP_Initialize");
    if (!m_sp_initialize) return kEntryPointMissing;
    ResultCode rc = m_sp_initialize(m_sp.get());
    m_splitter_bound = rc == kOk && m_sp->RingBase && m_sp->Lock;
    if (m_splitter_bound) {
        m_ops = SplitterOps::of(*m_sp);
        m_commands.bind(&m_ops, &m_gate);
        m_gate.end_change(true);
    }
    m_splitter_open = m_splitter_bound;
    return rc;
}

bool PresEngine::reopen_splitter(Sequence& seq) {
    if (splitter_ready()) return true;
    if (!m_splitter_bound || !m_sp_initialize) return false;
    // The splitter may only be initialised afresh: the record is cleared
    // and filled again, and the engine's copy of the indices restarts at 0.
    // Nothing of the engine reads the ring while it is closed.
    bool opened = false;
    seq.call([&] {
        m_gate.begin_change();
        m_sp->ReadIndex = 0;
        m_sp->WriteIndex = 0;
        m_sp->EndOfInput = 0;
        opened = m_sp_initialize(m_sp.get()) == kOk && m_sp->RingBase && m_sp->Lock;
        m_gate.end_change(opened);
    });
    m_splitter_open = opened;
    return opened;
}

PresEngine::~PresEngine() {
    destroy_nav_records();
    m_highlight_pci.reset();
    m_file.reset();
    if (m_splitter_bound) m_ops.close();
    m_splitter_bound = false;
    m_splitter_open = false;
    m_splitter_library.reset();
    m_sp.reset();
    if (m_disc && m_disc_library) {
        if (auto destroy = m_disc_library->function<DvdMgrDestroy>("DvdMgr_Destroy")) {
            DiscLock lock(m_disc_lock);
            destroy(m_disc);
        }
    }
    m_disc = nullptr;
    m_disc_library.reset();
}

PresEngine::Sequence::Sequence(PresEngine& engine) : m_engine(engine), m_lock(engine.m_mutex) {
    engine.m_changed.wait(m_lock, [&] { return !engine.m_sequence; });
    engine.m_sequence = true;
    m_stops = engine.m_stops;
}

PresEngine::Sequence::~Sequence() {
    m_engine.m_sequence = false;
    m_lock.unlock();
    m_engine.m_changed.notify_all();
    m_engine.issue_commands(true);
}

void PresEngine::invalidate_step() {
    ++m_generation;
    // A step waiting for room in the splitter's ring looks again at once.
    platform::signal_all();
}

std::uint32_t PresEngine::GetLastError() {
    std::lock_guard lock(m_mutex);
    return m_status;
}

// Run, Pause and Resume only switch the splitter: their calls go out in
// order behind the commands queued before, and none waits for another
// thread's sending.
std::uint32_t PresEngine::Run() {
    {
        std::lock_guard lock(m_mutex);
        if (m_state == kStopping) return kOk;
        if (m_splitter_bound) m_commands.run();
        m_splitter_paused = false;
        m_splitter_unrun = false;
        m_state = kRunning;
    }
    issue_commands(false);
    return kOk;
}

std::uint32_t PresEngine::Pause() {
    {
        std::lock_guard lock(m_mutex);
        if (m_state == kStopping) return kOk;
        m_saved_speed = m_speed;
        m_speed = 0;
        if (m_splitter_bound) m_commands.pause();
        m_splitter_paused = true;
        m_state = kPaused;
    }
    // A step waiting for room gives up: a paused splitter frees none.
    if (m_sp) platform::signal(&m_sp->ReadIndex);
    issue_commands(false);
    return kOk;
}

std::uint32_t PresEngine::Resume() {
    {
        std::lock_guard lock(m_mutex);
        if (m_state == kStopping) return kOk;
        if (m_splitter_bound) m_commands.run();
        m_splitter_paused = false;
        m_splitter_unrun = false;
        m_state = kRunning;
        m_speed = m_saved_speed;
    }
    issue_commands(false);
    return kOk;
}

std::uint32_t PresEngine::Close() {
    Sequence seq(*this);
    invalidate_step();
    m_title_domain = -1;
    m_state = kClosed;
    m_stopped = true;
    if (!m_splitter_bound) return kOk;
    m_splitter_paused = false;
    seq.call([&] { m_ops.stop(); });
    m_commands.set_null(::sp::param::ClearOverlay);
    // Nothing of the engine writes into the ring from here on, and no call
    // is under way when the splitter goes.
    m_splitter_open = false;
    seq.call([&] {
        m_gate.begin_change();
        m_ops.close();
        m_gate.end_change(false);
    });
    return kOk;
}

// May come from any thread while Process, a start or another operation
// runs. The stopping state and the step counter make every pump loop and
// wait leave at once and every sequence give up at its next look; the
// splitter's flush ends the waits inside the splitter. StopNow returns
// once no step and no sequence is left.
std::uint32_t PresEngine::StopNow(std::int32_t flag) {
    m_state = kStopping;
    {
        std::unique_lock lock(m_mutex);
        m_state = kStopping;
        ++m_stops;
        invalidate_step();
        // A start already past its last look at the stop makes its SP_Start
        // first, so that the flush comes after it and never leaves the
        // splitter started on an emptied ring.
        m_changed.wait(lock, [&] { return !m_committing; });
    }
    if (m_splitter_bound) through(m_gate, [&] { m_ops.flush(flag); });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_busy == 0 && !m_sequence; });
    m_wait_played_out = false;
    m_state = kIdle;
    m_stopped = flag != 0;
    return kOk;
}

// A stream the user chooses goes to the splitter at once, which switches
// where it parses: waiting for the next deliver step would hold it for as
// long as the rings hold data already read, and a cell delivered whole
// until the next cell. A change still queued (a cell start's) is older and
// goes.
std::uint32_t PresEngine::QueueAudioStream(std::int32_t coding, std::int32_t stream) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.drop_type(StateRecord::kAudio);
        m_queue.current().audio_coding = coding;
        m_queue.current().audio_stream = stream;
        select_audio(coding, stream);
    }
    issue_commands(false);
    return kOk;
}

std::uint32_t PresEngine::QueueSubpictureStream(std::int32_t display, std::int32_t stream) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.drop_type(StateRecord::kSubpicture);
        m_queue.current().subpicture_display = display;
        m_queue.current().subpicture_stream = stream;
        select_subpicture(display, stream);
    }
    issue_commands(false);
    return kOk;
}

std::uint32_t PresEngine::QueueDisplayMode(std::int32_t mode) {
    std::lock_guard lock(m_mutex);
    m_queue.queue_display_mode(mode);
    return kOk;
}

std::uint32_t PresEngine::GetSectorIndex(std::int32_t, std::int32_t* index) {
    std::lock_guard lock(m_mutex);
    if (index) *index = static_cast<std::int32_t>(m_nav_index);
    return kOk;
}

std::uint32_t PresEngine::GetSpeed(std::int32_t* speed) {
    std::lock_guard lock(m_mutex);
    if (speed) *speed = m_speed;
    return kOk;
}

std::uint32_t PresEngine::Control(std::int32_t type, void* value) {
    const auto* v = static_cast<const std::int32_t*>(value);
    if (!value && type != control::NotifyWindow && type != control::Repaint && type != control::Nothing &&
        type != control::WaitPlayedOut)
        return kBadArgument;
    switch (type) {
    case control::Repaint:
        // Draws at once: it changes nothing the engine or the splitter keeps.
        if (m_splitter_bound) through(m_gate, [&] { m_ops.repaint(static_cast<const orvex::Rect*>(value)); });
        return kOk;
    case control::WaitPlayedOut: return wait_played_out();
    default: break;
    }
    {
        std::lock_guard lock(m_mutex);
        switch (type) {
        case control::VideoStandard: m_video_standard = *v; break;
        case control::StereoMode: sp_set(::sp::param::StereoMode, *v); break;
        case control::Mute:
            m_mute = *v != 0;
            sp_set(::sp::param::Mute, m_mute);
            break;
        case control::ScreenMode:
            sp_set(::sp::param::ScreenMode, *v);
            m_display_flag1 = *v;
            apply_display_mode(m_display_mode);
            break;
        case control::NotifyWindow: m_notify.set(static_cast<platform::MessageTarget*>(value)); break;
        case control::Zoom: {
            const auto* zoom = static_cast<const ZoomRecord*>(value);
            if (m_splitter_bound) m_commands.window_rect(1, zoom->Dest, zoom->Flag);
            break;
        }
        case control::DisplayNotify:
            sp_set(::sp::param::DisplayNotify, *v);
            m_display_flag2 = *v;
            if (m_display_flag1) apply_display_mode(m_display_mode);
            break;
        case control::ColourAdjust: sp_set(::sp::param::ColourAdjust, *v); break;
        case control::FrameDisplayMode: sp_set(::sp::param::FrameDisplayMode, *v); break;
        case control::DestRect: sp_set(::sp::param::DestRect, *static_cast<const orvex::Rect*>(value)); break;
        case control::Ac3Downmix: sp_set(::sp::param::Ac3Downmix, *v); break;
        default: break;
        }
    }
    issue_commands(false);
    return kOk;
}

// Control WaitPlayedOut: waits, without any engine lock, for the splitter to
// play out what it was given. A stop's flush ends the wait.
std::uint32_t PresEngine::wait_played_out() {
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_splitter_bound) return kNoSplitter;
        // A paused splitter, or one never run since its start, plays
        // nothing out: waiting would last until someone runs it, and that
        // someone may be waiting for us.
        if (m_splitter_paused || m_splitter_unrun) return kNotPlayedOut;
        // A delivered cell with nothing to follow: its end is the end of
        // the input, so the splitter plays everything out and posts 2024.
        if (m_wait_played_out) {
            m_wait_played_out = false;
            m_sp->EndOfInput = 1;
            ended = true;
        }
    }
    issue_commands(true);
    std::int32_t played = 0;
    through(m_gate, [&] {
        if (ended) m_ops.data_written();
        played = m_ops.wait_end();
    });
    return played == 0 ? kNotPlayedOut : kOk;
}

std::uint32_t PresEngine::GetParameter(std::int32_t type, std::int32_t* out) {
    if (!out) return kBadArgument;
    if (type == query::PendingError) {
        // The splitter hands its pending error over (an atomic exchange).
        *out = 0;
        if (m_splitter_bound) through(m_gate, [&] { m_ops.get_parameter(::sp::param::PendingError, out); });
        return kOk;
    }
    std::lock_guard lock(m_mutex);
    switch (type) {
    case query::VideoStandard: *out = m_video_standard; break;
    case query::Mute: *out = m_mute; break;
    default: *out = 0; break;
    }
    return kOk;
}

// The disc manager is bound for the engine's life: its calls take only the
// caller's disc lock.
std::uint32_t PresEngine::GetNumberOfDrives(std::int32_t* count) {
    if (!count) return kBadArgument;
    *count = 0;
    if (!m_disc) return kNoDiscManager;
    DiscLock disc(m_disc_lock);
    return m_disc->GetNumberOfDrives(count) != 0 ? kDiscOperationFailed : kOk;
}

std::uint32_t PresEngine::GetDriveLetter(std::uint32_t index, char* letter) {
    if (!letter) return kBadArgument;
    *letter = 0;
    if (!m_disc) return kNoDiscManager;
    DiscLock disc(m_disc_lock);
    return m_disc->GetDriveLetter(index, letter) != 0 ? kDiscOperationFailed : kOk;
}

std::uint32_t PresEngine::GetFileSector(const char* path, std::int32_t* sector) {
    if (!sector) return kBadArgument;
    *sector = 0;
    if (!m_disc) return kNoDiscManager;
    if (!path) return kBadArgument;
    DiscLock disc(m_disc_lock);
    return m_disc->GetFileSector(path, sector) != 0 ? kDiscOperationFailed : kOk;
}

std::uint32_t PresEngine::GetCCIData(char* text, std::int32_t* ms) {
    if (!m_splitter_bound) return kNoSplitter;
    ResultCode rc = kNoSplitter;
    through(m_gate, [&] { rc = m_ops.caption_get_text(text, ms); });
    if (rc == kOk && ms) {
        std::lock_guard lock(m_mutex);
        *ms += m_time_offset;
    }
    return rc;
}

std::uint32_t PresEngine::InitCCI(std::int32_t argument) {
    ResultCode rc = kNoSplitter;
    if (m_splitter_bound) through(m_gate, [&] { rc = m_ops.caption_start(argument); });
    return rc;
}

std::uint32_t PresEngine::CloseCCI(std::int32_t argument) {
    ResultCode rc = kNoSplitter;
    if (m_splitter_bound) through(m_gate, [&] { rc = m_ops.caption_stop(argument); });
    return rc;
}

}  // namespace stagehand
