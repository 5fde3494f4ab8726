// Creation, the worker thread, Process, Close and destruction.
#include "Navigator.h"

#include <cstring>
#include <new>

#include "Wait.h"

namespace helmsman {

Navigator::Navigator(const Helmsman::tagCreateParam* param)
    : m_seq(m_disc, Sequencer::Host{[this](std::uint32_t ms) { set_wait(ms); }}) {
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

void Navigator::set_wait(std::uint32_t ms) {
    m_wait_ms = ms;
    if (!m_wake_event) return;
    if (ms == platform::kInfinite)
        m_wake_event->set();
    else
        m_wake_event->reset();
}

ResultCode Navigator::create(const Helmsman::tagCreateParam& param) {
    m_seq.reset();
    m_stop_event = std::make_unique<platform::Event>(platform::EventReset::Manual);
    m_wake_event = std::make_unique<platform::Event>(platform::EventReset::Manual);
    m_program_path.assign(param.ProgramFolder, strnlen(param.ProgramFolder, sizeof param.ProgramFolder));
    m_disc_path.assign(param.DiscFolder, strnlen(param.DiscFolder, sizeof param.DiscFolder));
    m_open_flags = param.OpenFlags;

    if (ResultCode e = bind_engine(param.DiscLock)) {
        m_seq.set_last_error(e);
        return e;
    }
    m_worker = std::make_unique<platform::Thread>("Helmsman", [this](std::stop_token) { worker_body(); }, true);

    const ResultCode opened = open_disc(m_disc_path, param.OpenFlags);
    m_seq.set_last_error(opened);
    if (opened != kOk) {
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
        if (VmgInformation* vmg = m_disc.video_manager()) {
            vmg->set_country_code(m_seq.registers()[SystemRegister::ParentalCountry]);
            vmg->set_parental_level(m_seq.registers()[SystemRegister::ParentalLevel]);
        }
        m_seq.start_first_play();
        m_seq.set_last_error(kOk);
    }
    m_worker->resume();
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
        if (engine) m_engine_destroy(nullptr);
        m_engine_destroy = nullptr;
        m_engine_library.reset();
        return result ? result : kEngineEntryMissing;
    }
    m_engine = engine;
    m_seq.set_engine(engine);
    return kOk;
}

ResultCode Navigator::open_disc(const std::string& folder, int open_flags) {
    std::scoped_lock lock(m_lock);
    std::uint32_t sector = 0;
    if (!folder.empty() && folder.size() >= 2 && folder[1] == ':' && m_engine) {
        const std::string base = DiscFolder::disc_folder_of(folder);
        std::int32_t found = 0;
        std::uint32_t r = m_engine->GetFileSector((base + "VIDEO_TS.IFO").c_str(), &found);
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

void Navigator::worker_body() {
    m_running = true;
    for (;;) {
        const int which = platform::wait_any({m_stop_event.get(), m_wake_event.get()}, m_wait_ms.load());
        if (which == 0 || which == platform::kWaitFailed) break;
        Process();
    }
    m_running = false;
}

std::uint32_t Navigator::Process() {
    if (closed()) return kNoEngine;
    while (m_seq.engine_status() == 5) platform::sleep_ms(5);
    bool ok;
    bool idle;
    bool pump = false;
    std::uint64_t serial = 0;
    {
        std::scoped_lock lock(m_lock);
        if (m_seq.run_state() == RunState::Exited) {
            m_stop_event->set();
            return kExited;
        }
        ok = m_seq.prepare_step(pump);
        serial = m_seq.play_serial();
        idle = m_seq.state() != SeqState::Playing || !m_seq.progressed();
    }
    if (pump) {
        // The pump can wait on the splitter for a long while: it runs without
        // the navigator's lock so that queries and user operations go on.
        // The pump lock lets the stop protocol wait for it to end.
        std::int32_t result = stagehand::kMoreToDo;
        {
            std::scoped_lock pumping(m_pump_lock);
            const int status = m_seq.engine_status();
            if (status != 4 && status != 5) m_engine->Process(&result);
        }
        std::scoped_lock lock(m_lock);
        ok = m_seq.finish_pump(result, serial);
        idle = m_seq.state() != SeqState::Playing || !m_seq.progressed();
    }
    // Outside a playing cell (and when a step only waited) the worker rests
    // so that it never spins on a still or an idle engine.
    if (idle) platform::sleep_ms(5);
    return ok ? kOk : kNotPossible;
}

void Navigator::stop_worker() {
    if (!m_worker) return;
    if (m_stop_event) m_stop_event->set();
    m_worker->resume();  // a worker that was never resumed ends at once
    m_worker->join();
    m_worker.reset();
}

std::uint32_t Navigator::GetLastError() {
    std::scoped_lock lock(m_lock);
    if (m_engine) {
        std::int32_t pending = 0;
        if (m_engine->GetParameter(10, &pending) == 0 && pending != 0) return static_cast<std::uint32_t>(pending);
    }
    if (m_create_error.load()) return m_create_error.load();
    return m_seq.last_error();
}

std::uint32_t Navigator::Close() {
    if (m_closed.exchange(true)) return kNoEngine;
    // End a pump call in progress so that the worker sees its stop at once.
    if (m_engine) m_engine->StopNow(1);
    stop_worker();
    std::scoped_lock lock(m_lock);
    m_seq.reset();
    m_seq.set_engine(nullptr);
    m_disc.reset();
    if (m_engine_destroy) m_engine_destroy(nullptr);
    m_engine = nullptr;
    m_engine_destroy = nullptr;
    m_engine_library.reset();
    m_stop_event.reset();
    m_wake_event.reset();
    return kOk;
}

Navigator::StopProtocol::StopProtocol(Navigator& nav) : m_nav(nav) {
    nav.m_seq.set_engine_status(5);
    nav.m_seq.set_stopping(true);
    if (nav.m_engine) nav.m_engine->StopNow(1);
    // A pump call already under way ends at the engine's stop; until this
    // operation is done the worker starts none.
    m_pump = std::unique_lock<std::mutex>(nav.m_pump_lock);
    m_lock = std::unique_lock<platform::CriticalSection>(nav.m_lock);
    nav.m_seq.set_engine_status(4);
}

Navigator::StopProtocol::~StopProtocol() {
    m_nav.m_seq.set_stopping(false);
    if (!m_ok && m_nav.m_engine) m_nav.m_engine->Run();
    m_nav.m_seq.set_engine_status(2);
}

}  // namespace helmsman
