// Settings, rate changes and the queries the main program polls
// (INavigator slots 35 and 38-68). Queries take the navigator's lock only
// to read navigation state; engine answers are asked for without it.
#include <algorithm>

#include "LanguageTables.h"
#include "Navigator.h"

namespace helmsman {

namespace {
// GetConfig Capabilities: the capability bits this navigator reports.
constexpr std::int32_t kCapabilities = 1080;
}  // namespace

// Close outranks exit: a navigator that is both answers kNoEngine. Callers test the result as a
// condition, so kOk has to stay zero for them to go on.
ResultCode Navigator::query_guard() const {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    return kOk;
}

std::optional<std::uint32_t> Navigator::set_engine_speed(std::int32_t speed) {
    // The change number is taken before the attempt, so a change that ends up recorded carries the
    // number of the moment it was asked for, not of the moment it was queued.
    const std::uint64_t change = m_seq.next_speed_change();
    std::uint32_t result = 0;
    // call_now either runs the lambda and returns true, or returns false without a usable answer.
    // `result` is therefore returned only on this path, and the caller tells the two cases apart
    // by whether the optional is empty.
    if (m_gate.call_now([&] { result = m_engine->SetSpeed(speed); })) return result;
    // The engine would make the change only after the worker's call (a play
    // request waiting for the last cell to play out): the worker makes it.
    EngineCall call;
    call.kind = EngineCall::Kind::Speed;
    call.value = speed;
    call.change = change;
    {
        // The lock covers only the recording and is released before the wake, so the worker does
        // not wake into a lock this thread still holds.
        std::scoped_lock lock(m_lock);
        m_seq.record_operation_call(std::move(call));
    }
    // The worker may be resting without a time limit; without the wake the recorded speed would
    // wait until something else stirred it.
    wake();
    return std::nullopt;
}

// Changes speed by restarting playback: notes the position, stops the engine, sets the speed, then
// has the sequencer play again from that position at the new rate. The answer is kOk even when no
// new play was found, because the stop protocol's destructor then sets the engine running again
// where it was.
std::uint32_t Navigator::change_rate(std::int32_t rate, std::int32_t) {
    std::int32_t time = 0;
    // The position is read before the stop protocol stops the engine, since it is where the new
    // play has to begin.
    m_engine->GetTime(&time);
    StopProtocol stop(*this);
    // The lock is let go around the speed change, which calls the engine and may take the lock
    // itself to record the call. It is taken again before the sequencer's rate and position are
    // touched.
    stop.unlock();
    set_engine_speed(rate);
    stop.lock();
    m_seq.set_rate(rate);
    // Outside a title nothing is searched: the engine resumes its old play with the new speed when
    // `stop` goes out of scope.
    if (m_seq.domain() == Domain::Title) {
        m_seq.set_user_jump(true);
        // A negative time skips the search and goes straight to the fallback below.
        bool played = time >= 0 && m_seq.time_search(static_cast<std::uint32_t>(time), rate);
        if (!played) {
            // The time maps to no sector: the current cell from its start
            // (the angle block's first cell at forward speeds).
            if (rate < 52000 && m_seq.angle_block() && m_seq.angle_first_cell()) m_seq.set_cell(m_seq.angle_first_cell());
            played = m_seq.link_instruction(LinkInstruction::TopCell);
        }
        // Marks the stop as replaced by a new play. Without this the destructor would call Run and
        // restart the old play as well.
        if (played) stop.succeeded();
    }
    return kOk;
}

// Chooses between changing the speed in place and restarting through change_rate. Pausing from
// below 2000 and most rates between 0 and 2000 are set in place; negative rates, 1000 and rates
// from 2000 up need the restart. Each successful path also stores the rate in the sequencer,
// because other code, such as GetDisabledUOPs, reads it there.
std::uint32_t Navigator::SetRate(std::int32_t rate) {
    if (ResultCode r = query_guard()) return r;
    const SeqState s = m_seq.state();
    // During a still the requested rate is not looked at: the still's stopwatch is reset and the
    // worker is woken to look at the state again.
    if (s == SeqState::Still) {
        std::scoped_lock lock(m_lock);
        m_seq.still_watch().reset();
        wake();
        return kOk;
    }
    // A cell on its way to the engine counts as playing.
    if (s != SeqState::Playing && s != SeqState::CellDelivered && s != SeqState::Sending) return kNotPossible;
    if (!m_engine) return kNoEngine;
    std::int32_t current = 0;
    if (m_engine->GetSpeed(&current) != 0) return kNotPossible;
    // An unchanged rate returns early, which spares the stop and restart that change_rate would
    // cause.
    if (rate == current) return kOk;
    // A speed the worker makes later (its call under way waits for the
    // play-out) counts as taken.
    if (rate == 0 && current < 2000) {
        // An empty answer means the worker will make the change, and value_or turns that into
        // success. Only a refusal by the engine itself leads to Run and kNotPossible, and then the
        // sequencer keeps its old rate.
        if (set_engine_speed(0).value_or(kOk) != kOk) {
            m_engine->Run();
            return kNotPossible;
        }
        m_seq.set_rate(0);
        return kOk;
    }
    // Slow and slightly fast rates are set without a restart. From 1000, a rate of 500 or 1500 is
    // taken here. From 1500, a rate of 1200 is taken here too, but 500 fails the last condition
    // and goes through change_rate.
    if (rate != 1000 && rate > 0 && rate < 2000 && (current == 1000 || rate != 500)) {
        set_engine_speed(rate);
        m_seq.set_rate(rate);
        return kOk;
    }
    // Reached with rate 0 only when the current speed is 2000 or more; lower speeds were paused
    // above.
    if (rate == 0) {
        // From a scan to pause: back to normal speed first.
        change_rate(1000, current);
        // By now change_rate has returned and its stop protocol has ended, so the pause applies to
        // the restarted play and not to the one that was stopped.
        set_engine_speed(0);
        m_seq.set_rate(0);
        return kOk;
    }
    return change_rate(rate, current);
}

// An id without a case answers kOk and leaves *out as it was, so a caller cannot take kOk as proof
// that a value was written.
std::uint32_t Navigator::GetConfig(std::uint32_t id, std::int32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    switch (id) {
    case config::Capabilities: *out = kCapabilities; return kOk;
    case config::TvSystem: {
        std::scoped_lock lock(m_lock);
        int pal = 0, standard = 0;
        // The menus of the video manager and the first play take their video standard from the
        // video manager. Elsewhere the current title set answers, for its menu or its titles
        // depending on the domain.
        const Domain d = m_seq.domain();
        if (d == Domain::VideoManagerMenu || d == Domain::FirstPlay) {
            if (VmgInformation* vmg = m_disc.video_manager()) standard = vmg->menu_video_standard(pal);
        } else if (VtsInformation* vts = m_seq.title_set()) {
            standard = vts->video_standard(d == Domain::TitleSetMenu, pal);
        }
        // `standard` stays 0 when the table needed is not loaded, and *out is then left untouched.
        if (!standard) return kNotPossible;
        *out = pal;
        return kOk;
    }
    case config::Mute:
        if (!m_engine) return kNoEngine;
        return m_engine->GetParameter(stagehand::query::Mute, out);
    default: return kOk;
    }
}

std::uint32_t Navigator::SetConfig(std::uint32_t id, void* value) {
    // The window takes the errors the first play met, even when they left
    // the navigator exited before its owner could name the window.
    if (id == config::NotifyWindow && !closed()) m_seq.set_notify_window(static_cast<platform::WindowHandle>(value));
    if (ResultCode r = query_guard()) return r;
    if (!m_engine) return kNoEngine;
    // The engine's Control type for each SetConfig id (-1: none).
    namespace control = stagehand::control;
    // Indexed by the config id, so the order of the entries must follow the order of the ids. The
    // assertion catches a change in length, but not two entries that have been swapped.
    static constexpr std::int32_t kControlType[] = {
        -1, control::NotifyWindow, control::Zoom, control::ColourAdjust, -1, control::StereoMode,
        control::Mute, control::ScreenMode, control::Repaint, control::FrameDisplayMode, control::DestRect};
    static_assert(std::size(kControlType) == config::DestRect + 1);
    // Ids past the table and ids marked -1 are accepted and ignored.
    if (id >= std::size(kControlType) || kControlType[id] < 0) return kOk;
    // Handled before the null check below, so a null window handle does reach the engine.
    if (id == config::NotifyWindow) {
        m_engine->Control(control::NotifyWindow, value);
        return kOk;
    }
    if (!value) return kBadArgument;
    if (id == config::KindValue) {
        // The value is two consecutive integers, the kind and then its amount. Only the amount is
        // passed on, and other kinds are ignored with kOk.
        auto* pair = static_cast<std::int32_t*>(value);
        if (pair[0] == config::kColourAdjustKind) m_engine->Control(control::ColourAdjust, &pair[1]);
        return kOk;
    }
    m_engine->Control(kControlType[id], value);
    return kOk;
}

// Does not use query_guard: the domain is written even after Close, and after an exit the answer
// is still kOk.
std::uint32_t Navigator::GetDomain(std::int32_t* out) {
    if (!out) return kBadArgument;
    *out = static_cast<std::int32_t>(m_seq.domain());
    return closed() ? kNoEngine : kOk;
}

std::uint32_t Navigator::GetNumberOfTitles(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    VmgInformation* vmg = m_disc.video_manager();
    *out = vmg ? vmg->title_count() : 0;
    return kOk;
}

std::uint32_t Navigator::GetTitle(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    // While a play request is being sent, the last title is answered from the atomic without
    // touching the lock, so polling does not wait.
    if (m_seq.busy_sending()) {
        *out = m_last_title;
        return kOk;
    }
    // Outside a title the answer is 0, whatever the title register still holds. That 0 is also
    // remembered for the next busy period.
    std::scoped_lock lock(m_lock);
    *out = m_seq.domain() == Domain::Title ? m_seq.registers()[SystemRegister::Title] : 0;
    m_last_title = *out;
    return kOk;
}

std::uint32_t Navigator::GetNumberOfPartOfTitles(std::uint32_t title, std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    VmgInformation* vmg = m_disc.video_manager();
    // An unknown title is refused before chapter_count is asked, and *out stays unwritten.
    if (!vmg || !vmg->title(title)) return kBadArgument;
    *out = vmg->chapter_count(title);
    return kOk;
}

std::uint32_t Navigator::GetPartOfTitle(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    // The chapter of the picture on screen: the sequencer runs up to a
    // second and the chain's rings ahead of it. While a request is on its
    // way, the answer last given unless the screen shows the current chain.
    const std::optional<std::uint32_t> shown = shown_time();
    // Taken only after shown_time has returned, because that function asks the engine and the lock
    // must not be held across the call.
    std::scoped_lock lock(m_lock);
    if (m_seq.busy_sending() && !(shown && m_seq.showing_current_chain())) {
        *out = m_last_part;
        return kOk;
    }
    if (!m_seq.chain()) return kNoChain;
    *out = 0;
    if (m_seq.domain() == Domain::Title) {
        // Maps screen time to a program and the program to a part, with 0 meaning none at either
        // step. If the sequencer has already moved to part 4 while the picture is still in a
        // program of part 3, the answer is 3. When either step gives 0, the part register answers
        // instead.
        const unsigned program = shown ? m_seq.program_at(*shown) : 0;
        const unsigned part = program ? m_seq.part_of_program(program) : 0;
        *out = part ? part : m_seq.registers()[SystemRegister::Part];
    }
    m_last_part = *out;
    return kOk;
}

std::uint32_t Navigator::GetNumberOfAudioStreams(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    ProgramChain* chain = m_seq.chain();
    *out = chain && m_seq.title_set() ? chain->AudioStreamCount() : 0;
    return kOk;
}

std::uint32_t Navigator::GetAudioStream(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    *out = m_seq.registers()[SystemRegister::AudioStream];
    return kOk;
}

// The text lives in m_stream_text, so the pointer holds only until the next call that describes a
// stream; a caller that needs it longer must copy it. Outside a title, or without a chain, the
// answer is kOk with a null text.
std::uint32_t Navigator::GetAudioStreamString(std::uint32_t stream, const char** text) {
    if (ResultCode r = query_guard()) return r;
    if (!text) return kBadArgument;
    *text = nullptr;
    if (stream >= 8) return kBadArgument;
    std::scoped_lock lock(m_lock);
    VtsInformation* vts = m_seq.title_set();
    ProgramChain* chain = m_seq.chain();
    if (!vts || !chain || m_seq.domain() != Domain::Title) return kOk;
    unsigned which = stream;
    // With a single stream the caller's number is replaced by the low three bits of the audio
    // register: a register value of 10 gives stream 2. The range check comes after this, so it
    // covers the replaced number as well.
    if (chain->AudioStreamCount() == 1) which = m_seq.registers()[SystemRegister::AudioStream] & 0x07;
    if (which >= vts->audio_stream_count()) return kBadArgument;
    m_stream_text = describe_audio_stream(vts->audio_language(which), vts->audio_code_extension(which));
    *text = m_stream_text.c_str();
    return kOk;
}

std::uint32_t Navigator::GetAudioFormat(std::int32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    *out = m_seq.audio_format();
    return kOk;
}

std::uint32_t Navigator::GetNumberOfSubpictureStreams(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    ProgramChain* chain = m_seq.chain();
    *out = chain ? chain->SubpictureStreamCount() : 0;
    return kOk;
}

std::uint32_t Navigator::GetSubpictureStream(std::uint32_t* display, std::uint32_t* stream) {
    if (ResultCode r = query_guard()) return r;
    if (!display || !stream) return kBadArgument;
    std::scoped_lock lock(m_lock);
    // One register holds both answers. A value of 0x43 gives display 64 and stream 3: the display
    // flag keeps its bit position and is not reduced to 1.
    const std::uint16_t sprm2 = m_seq.registers()[SystemRegister::SubpictureStream];
    *display = sprm2 & 0x40;
    *stream = sprm2 & 0x3F;
    return kOk;
}

std::uint32_t Navigator::GetSubpictureStreamString(std::uint32_t stream, const char** text) {
    if (ResultCode r = query_guard()) return r;
    if (!text) return kBadArgument;
    *text = nullptr;
    if (stream >= 32) return kBadArgument;
    std::scoped_lock lock(m_lock);
    VtsInformation* vts = m_seq.title_set();
    ProgramChain* chain = m_seq.chain();
    if (!vts || !chain || m_seq.domain() != Domain::Title) return kOk;
    unsigned which = stream;
    // As with audio, a single stream is looked up through its register, here by the low five bits:
    // 0x43 gives stream 3. The display bit is masked away, and the result is still checked against
    // the title set's count.
    if (chain->SubpictureStreamCount() == 1) which = m_seq.registers()[SystemRegister::SubpictureStream] & 0x1F;
    if (which >= vts->subpicture_stream_count()) return kBadArgument;
    *text = vts->subpicture_description(which);
    return kOk;
}

std::uint32_t Navigator::GetNumberOfAngles(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    VmgInformation* vmg = m_disc.video_manager();
    const unsigned title = m_seq.registers()[SystemRegister::Title];
    // A title register beyond the disc's title count yields 0 angles. Otherwise the count is 1
    // outside an angle block, so 0 is not the sign of a title without angles.
    if (!vmg || title > vmg->title_count()) {
        *out = 0;
        return kOk;
    }
    *out = m_seq.angle_block() ? m_seq.angle_count() : 1;
    return kOk;
}

std::uint32_t Navigator::GetAngle(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    *out = m_seq.registers()[SystemRegister::Angle];
    return kOk;
}

std::uint32_t Navigator::GetNumberOfMenuLanguages(std::uint32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    // At most 8 languages are reported, and GetMenuLanguage applies the same limit, so each index
    // below this count can be asked for there.
    VmgInformation* vmg = m_disc.video_manager();
    *out = vmg ? std::min(vmg->menu_language_count(), 8u) : 0;
    return kOk;
}

// An index out of range is not an error: the code is 0 and the result kOk. GetMenuLanguageString
// relies on this to turn a bad index into a null text.
std::uint32_t Navigator::GetMenuLanguage(std::uint32_t index, std::uint16_t* code) {
    if (ResultCode r = query_guard()) return r;
    if (!code) return kBadArgument;
    std::scoped_lock lock(m_lock);
    VmgInformation* vmg = m_disc.video_manager();
    *code = vmg && index < std::min(vmg->menu_language_count(), 8u) ? vmg->menu_language_code(index) : 0;
    return kOk;
}

std::uint32_t Navigator::GetMenuLanguageString(std::uint32_t index, const char** text) {
    if (ResultCode r = query_guard()) return r;
    if (!text) return kBadArgument;
    std::uint16_t code = 0;
    GetMenuLanguage(index, &code);
    *text = code ? language_name(code) : nullptr;
    return kOk;
}

std::optional<std::uint32_t> Navigator::shown_time() {
    if (!m_engine) return std::nullopt;
    {
        // The lock ends with this block, before GetTime, so the state may change in between; the
        // time is a reading for display and skipping, not a guarantee about the sequencer.
        std::scoped_lock lock(m_lock);
        const SeqState s = m_seq.state();
        // A paused cell keeps its picture, and so does a title whose exit
        // waits for what it sent to play out.
        const bool positioned = s == SeqState::Playing || s == SeqState::CellDelivered || s == SeqState::Still ||
                                s == SeqState::StartChain || s == SeqState::Paused || m_seq.busy_sending() ||
                                m_seq.exit_pending();
        if (!positioned) return std::nullopt;
    }
    std::int32_t ms = 0;
    // A failed or negative reading counts as no picture. Zero is a valid time, so callers must
    // test the optional and not its value.
    if (m_engine->GetTime(&ms) != 0 || ms < 0) return std::nullopt;
    return static_cast<std::uint32_t>(ms);
}

// The time is zeroed before the engine check, so a call that finds nothing to show still leaves a
// defined 0.
std::uint32_t Navigator::GetPosition(Helmsman::tagDvdTime* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    *out = Helmsman::tagDvdTime{};
    if (!m_engine) return kNoEngine;
    {
        std::scoped_lock lock(m_lock);
        const SeqState s = m_seq.state();
        const std::int32_t still = m_seq.still_length();
        // An endless still has no progress to report and answers zero. A timed still reports how
        // long it has been running, in place of the chain's time.
        if (s == SeqState::Still && still == kInfiniteStill) return kOk;
        if (s == SeqState::Still && still > 0) {
            *out = Helmsman::ms_to_dvd_time(m_seq.still_watch().elapsed());
            return kOk;
        }
    }
    if (const std::optional<std::uint32_t> ms = shown_time()) *out = Helmsman::ms_to_dvd_time(*ms);
    return kOk;
}

std::uint32_t Navigator::GetLength(Helmsman::tagDvdTime* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    // Same scheme as GetTitle: the last length is answered without the lock while a request is
    // being sent.
    if (m_seq.busy_sending()) {
        *out = Helmsman::ms_to_dvd_time(m_last_length);
        return kOk;
    }
    std::scoped_lock lock(m_lock);
    std::uint32_t ms = 0;
    const std::int32_t still = m_seq.still_length();
    // A timed still counts as its own length only while its stopwatch is running, which matches
    // the elapsed time GetPosition gives for it. In other states the chain's playing time is used,
    // or 0 without a chain. For a still of 5000 ms in a chain of 60000 ms, the answer is 5000
    // while the stopwatch runs and 60000 otherwise.
    if (m_seq.state() == SeqState::Still && m_seq.still_watch().state() == Stopwatch::State::Running && still > 0 &&
        still != kInfiniteStill)
        ms = static_cast<std::uint32_t>(still);
    else if (ProgramChain* chain = m_seq.chain())
        ms = chain->PlaybackTime();
    m_last_length = ms;
    *out = Helmsman::ms_to_dvd_time(ms);
    return kOk;
}

std::uint32_t Navigator::GetRate(std::int32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    if (!m_engine) return kNoEngine;
    // Any engine error becomes kNotPossible; its own code is not passed on.
    return m_engine->GetSpeed(out) == 0 ? kOk : kNotPossible;
}

std::uint32_t Navigator::GetPlaybackState(std::int32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    *out = 2;
    return kOk;
}

std::uint32_t Navigator::GetIsStill(std::int32_t* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out) return kBadArgument;
    std::scoped_lock lock(m_lock);
    ProgramChain* chain = m_seq.chain();
    if (!chain) return kNoChain;
    const unsigned cell = m_seq.cell();
    // Cells count from 1, so 0 means no current cell. The range is checked before the chain is
    // asked about the cell.
    if (cell == 0 || cell > m_seq.last_cell() || !chain->cell(cell)) return kNotPossible;
    *out = chain->CellIsVobuStill(cell) ? 1 : 0;
    return kOk;
}

// *out is cleared before the guard, so a closed or exited navigator also leaves a clear "no".
// Inside a title the answer is 0 even when resume information exists.
std::uint32_t Navigator::GetIsResumeAvailable(std::int32_t* out) {
    if (!out) return kBadArgument;
    *out = 0;
    if (ResultCode r = query_guard()) return r;
    *out = m_seq.domain() != Domain::Title && m_seq.resume_available() ? 1 : 0;
    return kOk;
}

std::uint32_t Navigator::GetLanguageName(std::uint32_t index, Helmsman::tagCodeName* out) {
    if (ResultCode r = query_guard()) return r;
    // The index runs from 0 to kLanguageCount - 1; a caller can list the table by counting up
    // until kBadArgument.
    if (!out || index >= kLanguageCount) return kBadArgument;
    out->Code = language_code_at(index);
    out->Name = language_name_at(index);
    return kOk;
}

std::uint32_t Navigator::GetCountryName(std::uint32_t index, Helmsman::tagCodeName* out) {
    if (ResultCode r = query_guard()) return r;
    if (!out || index >= kCountryCount) return kBadArgument;
    out->Code = country_code_at(index);
    out->Name = country_name_at(index);
    return kOk;
}

// Builds the mask of operations that are barred now, a set bit meaning disabled. The sequencer's
// and the engine's bits are joined first, and the steps after that only add bits, so none of them
// can allow what an earlier one forbade.
std::uint32_t Navigator::GetDisabledUOPs(std::uint32_t* out) {
    if (closed() || exited() || !m_engine) return closed() ? kNoEngine : kExited;
    if (!out) return kBadArgument;
    // Asked for the whole mask, the engine answers it as its result.
    std::int32_t unused = 0;
    // Only bits 0 to 24 are kept from the engine's answer. The call is made before the lock is
    // taken.
    const std::uint32_t engine_mask = m_engine->GetDisabledUOPs(0xFFFF, &unused) & 0x01FFFFFFu;
    std::scoped_lock lock(m_lock);
    // The sequencer's bit 4 is dropped here because it is decided afresh below, from whether the
    // chain names one to go up to.
    std::uint32_t mask = (m_seq.uop_mask() & ~(1u << 4)) | engine_mask;
    const Domain d = m_seq.domain();
    if (d != Domain::VideoManagerMenu && d != Domain::TitleSetMenu) mask |= 1u << 16;
    if (d != Domain::Title) mask |= 1u << 5;
    ProgramChain* chain = m_seq.chain();
    if (!chain || chain->go_up_chain() == 0) mask |= 1u << 4;
    // Together with the domain test above, bit 16 can stay clear only in a menu, with a rate other
    // than 0 and resume information present.
    if (m_seq.rate() == 0 || d == Domain::Title || !m_seq.resume_available()) mask |= 1u << 16;
    const std::uint8_t menus = m_seq.menu_flags();
    // Menu flag bits 2 to 7 correspond to mask bits 10 to 15, and a missing menu sets its bit.
    // With flags 0x0C, bits 2 and 3 are present, so this loop leaves bits 10 and 11 alone and sets
    // bits 12 to 15.
    for (unsigned i = 0; i < 6; ++i)
        if (!(menus & (1u << (i + 2)))) mask |= 1u << (10 + i);
    *out = mask;
    return kOk;
}

std::uint32_t Navigator::InitCCI() {
    if (ResultCode r = query_guard()) return r;
    if (!m_engine) return kNoEngine;
    return m_engine->InitCCI(0);
}

std::uint32_t Navigator::GetCCIData(char* text, Helmsman::tagDvdTime* time) {
    if (ResultCode r = query_guard()) return r;
    if (!m_engine) return kNoEngine;
    if (!text || !time) return kBadArgument;
    std::int32_t ms = 0;
    // An engine error is returned unchanged and *time is not written. On success a negative time
    // is raised to 0 before the unsigned conversion, which would otherwise make it huge.
    if (std::uint32_t e = m_engine->GetCCIData(text, &ms)) return e;
    *time = Helmsman::ms_to_dvd_time(static_cast<std::uint32_t>(ms < 0 ? 0 : ms));
    return kOk;
}

std::uint32_t Navigator::CloseCCI() {
    // Exit is not checked, so what InitCCI began can still be ended after the navigator has
    // exited.
    if (closed() || !m_engine) return kNoEngine;
    return m_engine->CloseCCI(0);
}

}  // namespace helmsman
