// Creation, Close, destruction and the last error.
#include "Navigator.h"

#include <cstring>
#include <new>

#include "Wait.h"

namespace helmsman {

// Failures are kept in m_create_error instead of leaving the constructor, so the object exists
// even when creation failed and its owner must ask create_error.
Navigator::Navigator(const Helmsman::tagCreateParam* param) : m_seq(m_disc) {
    if (!param) {
        m_create_error = kBadArgument;
        return;
    }
    try {
        m_create_error = create(*param);
    } catch (const std::bad_alloc&) {
        m_create_error = kNoMemory;
    } catch (...) {  // the events or the worker thread could not be made
        m_create_error = kThreadFailed;
    }
}

Navigator::~Navigator() { Close(); }

ResultCode Navigator::create(const Helmsman::tagCreateParam& param) {
    m_seq.reset();
    m_stop_event = std::make_unique<platform::Event>(platform::EventReset::Manual);
    // Auto-reset: a wake set while the worker steps is kept for its next wait.
    m_wake_event = std::make_unique<platform::Event>(platform::EventReset::Auto);
    // The length is bounded by the field's size, so a folder name that fills its field without a
    // terminator is not read past its end.
    m_program_path.assign(param.ProgramFolder, strnlen(param.ProgramFolder, sizeof param.ProgramFolder));
    m_disc_path.assign(param.DiscFolder, strnlen(param.DiscFolder, sizeof param.DiscFolder));
    m_open_flags = param.OpenFlags;

    // Opening the disc asks the engine for file sectors, so the engine is bound first. A failure
    // here returns before there is a worker.
    if (ResultCode e = bind_engine(param.DiscLock)) {
        m_seq.set_last_error(e);
        return e;
    }
    m_worker = std::make_unique<platform::Thread>("Helmsman", [this](std::stop_token) { worker_body(); }, true);

    const ResultCode opened = open_disc(m_disc_path, param.OpenFlags);
    m_seq.set_last_error(opened);
    if (opened != kOk) {
        // The worker is resumed on this path too, because a thread left suspended could not run
        // its body to an end.
        m_worker->resume();
        return opened;
    }
    MenuLanguageSelect(param.MenuLanguage);
    {
        std::scoped_lock lock(m_lock);
        m_seq.registers()[SystemRegister::AudioLanguage] = param.AudioLanguage;
        m_seq.registers()[SystemRegister::SubpictureLanguage] = param.SubpictureLanguage;
    }
    SetParentalCountry(param.ParentalCountry);
    SetAspectRatio(static_cast<std::uint32_t>(param.AspectRatio), 1);
    SetParentalLevel(static_cast<std::uint32_t>(param.ParentalLevel));
    {
        std::scoped_lock lock(m_lock);
        // The manager gets the values from the registers, not from the parameters, and so takes
        // what the setters above left there. Without a manager the step is skipped.
        if (VmgInformation* vmg = m_disc.video_manager()) {
            vmg->set_country_code(m_seq.registers()[SystemRegister::ParentalCountry]);
            vmg->set_parental_level(m_seq.registers()[SystemRegister::ParentalLevel]);
        }
        m_seq.start_first_play();
        m_seq.set_last_error(kOk);
    }
    m_worker->resume();
    // The wake comes after the first play is set up under the lock, so the worker finds it ready.
    m_wake_event->set();
    return kOk;
}

ResultCode Navigator::bind_engine(platform::CriticalSection* disc_lock) {
    m_engine_library = platform::Library::load("Stagehand.Dll");
    if (!m_engine_library) return kEngineNotLoaded;
    auto create = m_engine_library->function<PresEngineCreateFn>("PresEngine_Create");
    m_engine_destroy = m_engine_library->function<PresEngineDestroyFn>("PresEngine_Destroy");
    if (!create || !m_engine_destroy) {
        m_engine_destroy = nullptr;
        m_engine_library.reset();
        return kEngineEntryMissing;
    }
    PresEngineParam param;
    param.Kind = 0;
    param.Lock = disc_lock;
    IPresEngine* engine = nullptr;
    std::uint32_t result = create(&param, &engine);
    if (result != 0 || !engine) {
        // An engine handed out along with an error is destroyed while the library is still loaded,
        // since the destroy function lives in it.
        if (engine) m_engine_destroy(nullptr);
        m_engine_destroy = nullptr;
        m_engine_library.reset();
        // A result of 0 without an engine must not pass for success, so it is turned into an error
        // code.
        return result ? result : kEngineEntryMissing;
    }
    m_engine = engine;
    m_seq.set_engine(engine);
    return kOk;
}

ResultCode Navigator::open_disc(const std::string& folder, int open_flags) {
    std::scoped_lock lock(m_lock);
    std::uint32_t sector = 0;
    // Only a path with a drive, such as "D:", is looked up through the engine; other paths open
    // with start sector 0.
    if (!folder.empty() && folder.size() >= 2 && folder[1] == ':' && m_engine) {
        const std::string base = DiscFolder::disc_folder_of(folder);
        std::int32_t found = 0;
        std::uint32_t r = m_engine->GetFileSector((base + "VIDEO_TS.IFO").c_str(), &found);
        // Sector 0 counts as not found, just like a failed call, and leads to the second name.
        if (r != 0 || found == 0) {
            found = 0;
            r = m_engine->GetFileSector((base + "VIDEO_TS.INF").c_str(), &found);
            // With non-zero open flags the cells' sectors are used as read and
            // the start sector is not needed: a drive without sectors (a
            // folder) plays from its files.
            if (r != 0 && open_flags == 0) return r;
            if (r != 0) found = 0;
        }
        sector = static_cast<std::uint32_t>(found);
    }
    return m_disc.open(folder, sector, open_flags, m_seq.registers()[SystemRegister::MenuLanguage]);
}

// The engine's pending error comes first, then a creation failure, then the sequencer's last
// error. After Close the engine is no longer asked.
std::uint32_t Navigator::GetLastError() {
    if (m_engine && !closed()) {
        std::int32_t pending = 0;
        if (m_engine->GetParameter(stagehand::query::PendingError, &pending) == 0 && pending != 0) return static_cast<std::uint32_t>(pending);
    }
    if (m_create_error.load()) return m_create_error.load();
    return m_seq.last_error();
}

std::uint32_t Navigator::Close() {
    // The exchange lets one caller do the teardown; later calls, the destructor's among them,
    // return here.
    if (m_closed.exchange(true)) return kNoEngine;
    // No step or engine call starts any more; the one under way ends at the
    // engine's stop (the worker's play-out waits included).
    m_gate.close();
    // The engine is stopped before the worker, which may be inside an engine call that ends only
    // with that stop.
    if (m_engine) stop_engine_now();
    stop_worker();
    {
        std::scoped_lock lock(m_lock);
        m_seq.reset();
        // The sequencer drops its engine pointer before the engine is destroyed below, and the
        // library goes after that because it holds the destroy function's code.
        m_seq.set_engine(nullptr);
        m_disc.reset();
    }
    if (m_engine_destroy) m_engine_destroy(nullptr);
    m_engine = nullptr;
    m_engine_destroy = nullptr;
    m_engine_library.reset();
    // The events go only now, when the worker that waits on them has been stopped.
    m_stop_event.reset();
    m_wake_event.reset();
    return kOk;
}

}  // namespace helmsman
