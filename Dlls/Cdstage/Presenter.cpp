// The presenter object: construction, binding of the disc manager and the
// splitter, the queries and the parameters.
#include "Presenter.h"

#include <chrono>
#include <cstring>
#include <new>

#include "IDiscManager.h"
#include "Signal.h"
#include "SplitterIds.h"

namespace cdstage {
namespace {

using DvdMgrCreate = std::uint32_t (*)(IDiscManager**);
using DvdMgrDestroy = std::uint32_t (*)(IDiscManager*);

}  // namespace

// A failure never throws out of here: the first failing step leaves its code in m_status for
// GetLastError, and the steps after it are skipped. The destructor still runs on such an object,
// so the clean-up has to cope with members that were never set.
VideoCdPresenter::VideoCdPresenter(const Cdstage::tagCreateParam* param) {
    if (param && param->DiscMode != 0) {
        m_disc_mode = true;
        m_status = bind_disc_manager();
    }
    if (m_status != kOk) return;
    try {
        // The ring is handed m_disc, so the disc manager has to be bound before this line.
        m_ring = std::make_unique<RawSectorRing>(kRingSlots, m_disc_mode, m_disc);
    } catch (const std::bad_alloc&) {
        m_status = kNoMemory;
        return;
    }
    m_status = bind_splitter();
    // Dropping m_sp turns splitter() false, and the operations that test it then skip their
    // splitter calls.
    if (m_status != kOk) unbind_splitter();
}

VideoCdPresenter::~VideoCdPresenter() {
    // A pump waiting for room leaves first, then the play-out thread.
    StopNow();
    {
        std::unique_lock lock(m_mutex);
        // StopNow only interrupts. A Process step or a turn may still be using the members, and
        // each notifies m_changed as it leaves.
        m_changed.wait(lock, [&] { return !m_busy && !m_turn; });
    }
    // The thread calls through m_sp, so it must be joined before the splitter is unbound. The ring
    // goes before the disc manager whose pointer it was given.
    end_play_out_thread();
    m_ring.reset();
    m_file.reset();
    unbind_splitter();
    unbind_disc_manager();
}

std::uint32_t VideoCdPresenter::bind_disc_manager() {
    m_disc_library = platform::Library::load("Spindle.Dll");
    if (!m_disc_library) m_disc_library = platform::Library::load("Spindle.Dll");
    if (!m_disc_library) return kNoDiscManagerLibrary;
    auto create = m_disc_library->function<DvdMgrCreate>("DvdMgr_Create");
    if (!create) return kNoDiscManagerEntry;
    IDiscManager* manager = nullptr;
    create(&manager);
    if (!manager) return kDiscManagerFailed;
    // Kept before the error check, so a manager that reports an error still reaches DvdMgr_Destroy
    // when the presenter is destroyed.
    m_disc = manager;
    if (manager->GetLastError() != 0) return kDiscManagerFailed;
    return kOk;
}

void VideoCdPresenter::unbind_disc_manager() {
    if (m_disc && m_disc_library) {
        // The manager is use-counted: every bind, failed or not, gives its use back.
        if (auto destroy = m_disc_library->function<DvdMgrDestroy>("DvdMgr_Destroy")) destroy(m_disc);
    }
    m_disc = nullptr;
    m_disc_library.reset();
}

std::uint32_t VideoCdPresenter::bind_splitter() {
    m_splitter_library = platform::Library::load("SIEVE.DLL");
    if (!m_splitter_library) return kNoSplitter;
    auto initialize = m_splitter_library->function<SpInitializeFn>("SP_Initialize");
    if (!initialize) return kNoSplitter;
    try {
        m_sp = std::make_unique<SpInterface>();
    } catch (const std::bad_alloc&) {
        return kNoSplitter;
    }
    const std::uint32_t rc = initialize(m_sp.get());
    if (rc != kOk) return rc;
    // An answer of kOk is not enough: a table without its ring or its lock is refused as well.
    if (!m_sp->RingBase || !m_sp->Lock) return kNoSplitter;
    return kOk;
}

// Close has to run while the library that filled the table is still loaded, so the library is
// released last.
void VideoCdPresenter::unbind_splitter() {
    if (m_sp && m_sp->RingBase && m_sp->Close) m_sp->Close();
    m_sp.reset();
    m_splitter_library.reset();
}

VideoCdPresenter::Turn::Turn(VideoCdPresenter& p) : m_presenter(p), m_lock(p.m_mutex) {
    p.m_changed.wait(m_lock, [&] { return !p.m_turn; });
    p.m_turn = true;
    // Noted only once the turn is held: a StopNow that came while this operation queued does not
    // count as overtaking it.
    m_stops = p.m_stops;
    p.interrupt();
    // This wait lets the mutex go, but m_turn is already set, so no second turn can slip in.
    p.m_changed.wait(m_lock, [&] { return !p.m_owning; });
}

VideoCdPresenter::Turn::~Turn() {
    m_presenter.m_turn = false;
    m_lock.unlock();
    m_presenter.m_changed.notify_all();
}

void VideoCdPresenter::interrupt() {
    // The generation moves before either signal, so a woken waiter already sees the change.
    // ReadIndex itself keeps its value.
    ++m_generation;
    platform::signal(&m_generation);
    if (m_sp) platform::signal(&m_sp->ReadIndex);
}

// Needs a bound splitter. The unsigned difference is masked, so a write index that has wrapped
// below the read index still gives the bytes in use; equal indexes, say 5 and 5, give 0 used and
// the whole ring free.
std::uint32_t VideoCdPresenter::splitter_room() const {
    const std::uint32_t used = (m_sp->WriteIndex.load() - m_sp->ReadIndex.load()) & SpInterface::kRingMask;
    return SpInterface::kRingSize - used;
}

std::uint32_t VideoCdPresenter::GetLastError() {
    std::lock_guard lock(m_mutex);
    return m_status;
}

std::uint32_t VideoCdPresenter::Reserved(std::uintptr_t) { return kOk; }

// m_rate is atomic, so no lock is needed.
std::uint32_t VideoCdPresenter::GetRate(std::int32_t* rate) {
    if (!rate) return kBadArgument;
    *rate = m_rate;
    return kOk;
}

// In file mode this is the whole file in sectors, rounded up, even when the item covers only part
// of it.
std::uint32_t VideoCdPresenter::GetLength(std::int32_t* sectors) {
    if (!sectors) return kBadArgument;
    std::lock_guard lock(m_mutex);
    *sectors = m_item_length;
    return kOk;
}

std::uint32_t VideoCdPresenter::GetPosition(std::int32_t* sector) {
    if (!sector) return kBadArgument;
    // position() also stores its result in m_position, hence the lock. Outside a scan it counts
    // packs handed to the splitter, which may be ahead of the picture.
    std::lock_guard lock(m_mutex);
    *sector = position();
    return kOk;
}

std::uint32_t VideoCdPresenter::GetTime(std::int32_t* seconds) {
    if (!seconds) return kBadArgument;
    *seconds = 0;
    if (!splitter()) return kOk;
    std::int32_t discontinuity = 0;
    m_sp->GetTime(seconds, &discontinuity);
    return kOk;
}

std::uint32_t VideoCdPresenter::SetParam(std::uint32_t id, void* value) {
    if (id == kCdstageParamWindow) {
        {
            std::lock_guard lock(m_mutex);
            // Stored even without a splitter, because later starts pass m_window on. A null clears
            // it here but is not forwarded.
            m_window = static_cast<platform::MessageTarget*>(value);
        }
        // A splitter already started (the navigator starts its first item
        // before its owner can name the window) sends there from now on.
        if (value && splitter()) m_sp->SetParameter(sp::param::NotifyWindow, value);
        return kOk;
    }
    if (!splitter()) return kOk;
    switch (id) {
    case kCdstageParamScreenMode:
        if (!value) break;
        m_sp->SetParameter(sp::param::ScreenMode, value);
        {
            // The splitter call above stays outside the lock. This copy is what GetParam answers
            // from.
            std::lock_guard lock(m_mutex);
            std::memcpy(&m_screen_mode, value, sizeof m_screen_mode);
        }
        break;
    case kCdstageParamWindowUpdate:
        // A null value is a valid request here, unlike in the neighbouring cases, which ignore it.
        if (const auto* record = static_cast<const CdstageWindowRecord*>(value))
            m_sp->SetWindowRect(1, &record->Dest, record->Flag);
        else
            m_sp->SetWindowRect(0, nullptr, 0);
        break;
    case kCdstageParamColourAdjust:
        if (value) m_sp->SetParameter(sp::param::ColourAdjust, value);
        break;
    case kCdstageParamRepaint:
        if (value) m_sp->Repaint(static_cast<const orvex::Rect*>(value));
        break;
    case kCdstageParamFrameDisplay:
        if (value) m_sp->SetParameter(sp::param::FrameDisplayMode, value);
        break;
    case kCdstageParamDestRect:
        if (value) m_sp->SetParameter(sp::param::DestRect, value);
        break;
    default: break;
    }
    return kOk;
}

std::uint32_t VideoCdPresenter::GetParam(std::uint32_t id, std::int32_t* value) {
    if (!value) return kBadArgument;
    switch (id) {
    case kCdstageParamScreenMode: {
        std::lock_guard lock(m_mutex);
        *value = m_screen_mode;
        break;
    }
    // The caller's value is also input: 0 gives 1 while data remains and 0 after its end, whereas
    // 5 gives 0 either way.
    case kCdstageParamDataRemaining: {
        std::lock_guard lock(m_mutex);
        *value = (*value == 0 && !m_end_of_data) ? 1 : 0;
        break;
    }
    case kCdstageParamDecoderError:
        *value = 0;
        if (splitter()) m_sp->GetParameter(sp::param::PendingError, value);
        // Sectors of the item that could not be read, or hold no sector at
        // all (zeroed, overwritten): the item played only what was there.
        if (*value == 0) {
            // A pending decoder error takes precedence; the read failure is reported only when
            // there is none.
            std::lock_guard lock(m_mutex);
            if (m_read_failed) *value = static_cast<std::int32_t>(kSectorsUnreadable);
        }
        break;
    // An unknown id still answers kOk, with the value set to 0.
    default: *value = 0; break;
    }
    return kOk;
}

}  // namespace cdstage
