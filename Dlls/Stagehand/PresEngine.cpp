// The engine object: construction, binding of the disc manager and the
// splitter, the exported factories, state operations, control and the
// pass-through operations.
#include "PresEngine.h"

#include <cstring>
#include <thread>

#include "CriticalSection.h"
#include "IDiscManager.h"
#include "Message.h"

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
    m_busy = 0;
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
    return rc;
}

bool PresEngine::reopen_splitter() {
    if (splitter_ready()) return true;
    if (!m_splitter_bound || !m_sp_initialize) return false;
    // The splitter may only be initialised afresh: the record is cleared
    // and filled again, and the engine's copy of the indices restarts at 0.
    m_sp->ReadIndex = 0;
    m_sp->WriteIndex = 0;
    m_sp->EndOfInput = 0;
    return m_sp_initialize(m_sp.get()) == kOk && splitter_ready();
}

PresEngine::~PresEngine() {
    destroy_nav_records();
    m_highlight_pci.reset();
    m_file.reset();
    if (m_splitter_bound) m_sp->Close();
    m_splitter_bound = false;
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

void PresEngine::sp_set(std::int32_t type, const void* value) {
    if (m_splitter_bound) m_sp->SetParameter(type, value);
}

std::uint32_t PresEngine::GetLastError() {
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::uint32_t PresEngine::Run() {
    std::lock_guard lock(m_mutex);
    if (m_state == kStopping) return kOk;
    if (m_splitter_bound) m_sp->Run();
    m_splitter_paused = false;
    m_state = kRunning;
    return kOk;
}

std::uint32_t PresEngine::Pause() {
    std::lock_guard lock(m_mutex);
    if (m_state == kStopping) return kOk;
    m_saved_speed = m_speed;
    m_speed = 0;
    if (m_splitter_bound) m_sp->Pause();
    m_splitter_paused = true;
    m_state = kPaused;
    return kOk;
}

std::uint32_t PresEngine::Resume() {
    std::lock_guard lock(m_mutex);
    if (m_state == kStopping) return kOk;
    if (m_splitter_bound) m_sp->Run();
    m_splitter_paused = false;
    m_state = kRunning;
    m_speed = m_saved_speed;
    return kOk;
}

std::uint32_t PresEngine::Close() {
    std::lock_guard lock(m_mutex);
    invalidate_step();
    m_title_domain = -1;
    m_state = kClosed;
    if (m_splitter_bound) {
        m_sp->Stop();
        m_splitter_paused = false;
        m_sp->SetParameter(sp::kClearOverlay, nullptr);
        m_sp->Close();
    }
    m_stopped = true;
    return kOk;
}

// May come from another thread while Process runs: the stopping state
// makes every loop of the pump leave at its next check, and the engine
// lock is taken only once the pump has returned.
std::uint32_t PresEngine::StopNow(std::int32_t flag) {
    m_state = kStopping;
    if (m_splitter_bound) m_sp->Flush(flag);
    while (m_busy != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(m_mutex);
    m_wait_played_out = false;
    m_state = kIdle;
    m_stopped = flag != 0;
    return kOk;
}

std::uint32_t PresEngine::QueueAudioStream(std::int32_t coding, std::int32_t stream) {
    std::lock_guard lock(m_mutex);
    m_queue.queue_audio(coding, stream);
    return kOk;
}

std::uint32_t PresEngine::QueueSubpictureStream(std::int32_t display, std::int32_t stream) {
    std::lock_guard lock(m_mutex);
    m_queue.queue_subpicture(display, stream);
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
    std::lock_guard lock(m_mutex);
    const auto* v = static_cast<const std::int32_t*>(value);
    if (!value && type != 4 && type != 6 && type != 10 && type != 13) return kBadArgument;
    switch (type) {
    case 0: m_video_standard = *v; break;
    case 1: sp_set(sp::kStereoMode, v); break;
    case 2: {
        m_mute = *v != 0;
        sp_set(sp::kMute, &m_mute);
        break;
    }
    case 3:
        sp_set(sp::kScreenMode, v);
        m_display_flag1 = *v;
        apply_display_mode(m_display_mode);
        break;
    case 4: m_notify = static_cast<platform::MessageTarget*>(value); break;
    case 5: {
        const auto* zoom = static_cast<const ZoomRecord*>(value);
        if (m_splitter_bound) m_sp->SetWindowRect(1, &zoom->Dest, zoom->Flag);
        break;
    }
    case 6:
        if (m_splitter_bound) m_sp->Repaint(static_cast<const orvex::Rect*>(value));
        break;
    case 7:
        sp_set(sp::kDisplayNotify, v);
        m_display_flag2 = *v;
        if (m_display_flag1) apply_display_mode(m_display_mode);
        break;
    case 8: sp_set(13, v); break;
    case 9: sp_set(14, v); break;
    case 11: sp_set(21, v); break;
    case 12: sp_set(23, v); break;
    case 13:
        if (!m_splitter_bound) return kNoSplitter;
        // A paused splitter plays nothing out: waiting would last until
        // someone resumes it, and that someone may be waiting for us.
        if (m_splitter_paused) return kNotPlayedOut;
        // A delivered cell with nothing to follow: its end is the end of
        // the input, so the splitter plays everything out and posts 2024.
        if (m_wait_played_out) {
            m_wait_played_out = false;
            m_sp->EndOfInput = 1;
        }
        return m_sp->WaitEnd() == 0 ? kNotPlayedOut : kOk;
    default: break;
    }
    return kOk;
}

std::uint32_t PresEngine::GetParameter(std::int32_t type, std::int32_t* out) {
    std::lock_guard lock(m_mutex);
    if (!out) return kBadArgument;
    switch (type) {
    case 0: *out = m_video_standard; break;
    case 2: *out = m_mute; break;
    case 10:
        *out = 0;
        if (m_splitter_bound) m_sp->GetParameter(sp::kPendingError, out);
        break;
    default: *out = 0; break;
    }
    return kOk;
}

std::uint32_t PresEngine::GetNumberOfDrives(std::int32_t* count) {
    std::lock_guard lock(m_mutex);
    if (!count) return kBadArgument;
    *count = 0;
    if (!m_disc) return kNoDiscManager;
    DiscLock disc(m_disc_lock);
    return m_disc->GetNumberOfDrives(count) != 0 ? kDiscOperationFailed : kOk;
}

std::uint32_t PresEngine::GetDriveLetter(std::uint32_t index, char* letter) {
    std::lock_guard lock(m_mutex);
    if (!letter) return kBadArgument;
    *letter = 0;
    if (!m_disc) return kNoDiscManager;
    DiscLock disc(m_disc_lock);
    return m_disc->GetDriveLetter(index, letter) != 0 ? kDiscOperationFailed : kOk;
}

std::uint32_t PresEngine::GetFileSector(const char* path, std::int32_t* sector) {
    std::lock_guard lock(m_mutex);
    if (!sector) return kBadArgument;
    *sector = 0;
    if (!m_disc) return kNoDiscManager;
    if (!path) return kBadArgument;
    DiscLock disc(m_disc_lock);
    return m_disc->GetFileSector(path, sector) != 0 ? kDiscOperationFailed : kOk;
}

std::uint32_t PresEngine::GetCCIData(char* text, std::int32_t* ms) {
    std::lock_guard lock(m_mutex);
    if (!m_splitter_bound) return kNoSplitter;
    ResultCode rc = m_sp->CaptionGetText(text, ms);
    if (rc == kOk && ms) *ms += m_time_offset;
    return rc;
}

std::uint32_t PresEngine::InitCCI(std::int32_t argument) {
    std::lock_guard lock(m_mutex);
    return m_splitter_bound ? m_sp->CaptionStart(argument) : kNoSplitter;
}

std::uint32_t PresEngine::CloseCCI(std::int32_t argument) {
    std::lock_guard lock(m_mutex);
    return m_splitter_bound ? m_sp->CaptionStop(argument) : kNoSplitter;
}

}  // namespace stagehand
