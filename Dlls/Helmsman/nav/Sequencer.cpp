// The sequencer's steps: chain start, program choice, cell sending, the
// playing, end-of-cell and still steps, post-commands and the navigation
// timer, and the answers of the engine calls it records.
#include "Sequencer.h"

#include <algorithm>

#include "MessageBox.h"
#include "Wait.h"

namespace helmsman {

// Control moves through states: set_chain enters StartChain, chain_start runs the pre-commands and
// picks a program, and send_cell records a play request in Sending. play_done and play_started
// take it to Playing, finish_pump to CellDelivered and end_of_cell_step to Still; still_step then
// runs the cell's command and moves on to the next cell, program or post-commands. Play requests
// and chain changes raise m_play_serial, so answers carrying an older number are dropped. m_calls
// keeps the recorded engine calls in the order they must be made. m_progress decides whether
// wait_ms asks for another step at once.
std::uint32_t playback_ms(const std::array<std::uint8_t, 4>& bcd) { return bcd_time_ms(bcd.data()); }

Sequencer::Sequencer(DiscFolder& disc) : m_disc(disc) {}

// The play serial is raised and not set back to 0: the numbers have to keep growing for
// play_current and started_since to tell an old request from a new one.
void Sequencer::reset() {
    m_regs.reset();
    m_state = SeqState::Idle;
    m_saved_state = SeqState::Idle;
    m_domain = Domain::None;
    m_run = RunState::New;
    m_chain = nullptr;
    m_chain_number = 0;
    m_title_set = 1;
    m_program = m_first_program = 1;
    m_program_count = 0;
    m_cell = m_last_cell = 1;
    m_angle_first_cell = 0;
    m_angle_block = false;
    m_uop_mask = 0;
    m_played.clear();
    m_random_mode = 0;
    m_programs_played = 0;
    m_still_length = 0;
    m_resume = ResumeRecord{};
    m_resume_present = false;
    m_still.reset();
    m_timer.reset();
    m_user_jump = m_new_title = m_reset = m_played_something = m_stream62 = false;
    m_progress = true;
    m_calls.clear();
    m_last_play = EngineCall{};
    m_engine_paused_under_play = false;
    m_play_resent = false;
    m_exit_pending = false;
    m_started_chain = nullptr;
    m_sent_cell_time = 0;
    ++m_play_serial;  // nothing sent before counts any more
}

void Sequencer::record(EngineCall::Kind kind, std::int32_t value, std::int32_t previous) {
    EngineCall call;
    call.kind = kind;
    call.value = value;
    call.previous = previous;
    m_calls.push_back(std::move(call));
}

void Sequencer::angle_changed(unsigned angle, std::uint64_t serial, unsigned cell, std::uint32_t result) {
    if (result != 0) return;
    auto& sprm3 = m_regs[SystemRegister::Angle];
    // Only the low four bits hold the angle, matching the 0x0F mask send_cell reads it with; the
    // upper bits are kept.
    sprm3 = static_cast<std::uint16_t>((sprm3 & ~0x0Fu) | (angle & 0x0Fu));
    if (m_angle_block && play_current(serial)) m_cell = cell;
}

void Sequencer::notify_error() {
    m_window.notify(platform::kMessageEngineError);
}

void Sequencer::start_first_play() {
    VmgInformation* vmg = video_manager();
    m_chain = vmg ? vmg->first_play() : nullptr;
    m_chain_number = 0;
    if (m_chain.load() && m_chain.load()->valid()) {
        m_program_count = m_chain.load()->program_count();
        update_uop_mask();
    } else {
        // A null chain in state FirstPlay is a case of its own: once an engine is set,
        // prepare_step tries title 1, part 1 instead.
        m_chain = nullptr;
    }
    m_domain = Domain::FirstPlay;
    m_run = RunState::FirstPlay;
    m_state = SeqState::FirstPlay;
}

bool Sequencer::step() {
    if (m_engine && m_state == SeqState::CellDelivered) note_chain_clock(read_chain_clock(*m_engine));
    StepNeeds needs;
    bool ok = prepare_step(nullptr, needs);
    if (!m_engine) {
        // Without an engine nobody can make the recorded calls. They are dropped here, or they
        // would pile up and reach an engine set later.
        m_calls.clear();
        return ok;
    }
    if (needs.probe) {
        const ButtonProbe probe = read_buttons(*m_engine, needs);
        // The second pass starts over with the answers in hand. It clears needs and may now ask
        // for a pump, so needs has to be read again below.
        ok = prepare_step(&probe, needs);
    }
    // No lock is needed by this caller, so both wrappers simply run what they are given; the value
    // a gated call returns tells whether it was made.
    auto locked = [](auto&& section) { return section(); };
    auto gated = [](auto&& call, bool) { return call(); };
    std::vector<EngineCall> calls = take_engine_calls();
    make_engine_calls(*this, *m_engine, calls, locked, gated);
    if (!needs.pump) return ok;
    std::int32_t result = stagehand::kMoreToDo;
    m_engine->Process(&result);
    return finish_pump(result, needs.serial);
}

// While needs.probe is set the step is unfinished, whatever is returned. The early returns for a
// probe or a pump skip nav_timer_step on purpose: the repeated call or finish_pump runs it, so the
// timer steps once for a whole step.
bool Sequencer::prepare_step(const ButtonProbe* probe, StepNeeds& needs) {
    needs = StepNeeds{};
    m_progress = true;
    bool ok = false;
    if (!m_chain.load()) {
        if (m_state == SeqState::FirstPlay && m_engine) ok = title_entry(1, 1);
        if (!ok) m_progress = false;
        return ok;
    }
    switch (m_state.load()) {
    case SeqState::Playing:
        // A button's command may move playback; else the engine is pumped
        // and the navigation timer steps once the pump's result is in.
        if (!m_engine) break;
        switch (button_check(false, probe, needs)) {
        case ButtonCheck::NeedProbe: return true;
        case ButtonCheck::Acted: ok = true; break;
        case ButtonCheck::Nothing:
            needs.pump = true;
            needs.serial = m_play_serial;
            return true;
        }
        break;
    case SeqState::CellDelivered:
        ok = end_of_cell_step(probe, needs);
        if (needs.probe) return ok;
        break;
    case SeqState::Still: ok = still_step(); break;
    case SeqState::StartChain:
    case SeqState::FirstPlay: ok = chain_start(); break;
    // States such as Sending, Paused and Exited end up here. They wait for an answer or an
    // operation from outside, so no progress is reported and wait_ms lets the owner rest.
    default: ok = false; break;
    }
    if (!ok) m_progress = false;
    nav_timer_step();
    return ok;
}

// A result for an overtaken play still returns true and leaves m_progress set, so the owner steps
// again at once and acts on the state that replaced it. The navigation timer steps on that path
// too.
bool Sequencer::finish_pump(std::int32_t result, std::uint64_t serial) {
    m_progress = true;
    bool ok = true;
    // A user operation sent a new cell, paused or left the chain while the
    // pump ran: its result belongs to a play that is over. A delivered cell
    // is played to its end by the next step.
    if (m_state == SeqState::Playing && serial == m_play_serial) {
        if (result == stagehand::kNoPlayList) {
            m_still.reset();
            m_domain = Domain::Ended;
            ok = false;
        } else if (result == stagehand::kCellUnreadable) {
            // The disc ends (or cannot be read) inside the cell: the play
            // stops there and the person is told.
            m_still.reset();
            m_domain = Domain::Ended;
            m_last_error = stagehand::kReadFailed;
            notify_error();
            ok = false;
        } else if (result != stagehand::kMoreToDo) {
            // m_still is left running here: play_started began it with the cell's playing time,
            // and end_of_cell_step uses it as the bound for the cell's end.
            m_state = SeqState::CellDelivered;
        }
    }
    if (!ok) m_progress = false;
    nav_timer_step();
    return ok;
}

std::uint32_t Sequencer::wait_ms() {
    if (m_progress) return 0;
    std::uint32_t wait = platform::kInfinite;
    const SeqState s = m_state;
    // An infinite still has no deadline of its own, so it leaves the wait at kInfinite unless the
    // navigation timer shortens it below.
    const bool infinite_still = s == SeqState::Still && m_still.limit() == static_cast<std::uint32_t>(kInfiniteStill);
    if ((s == SeqState::Still || s == SeqState::CellDelivered) && !infinite_still &&
        m_still.state() == Stopwatch::State::Running)
        wait = m_still.remaining();
    // A delivered cell also ends when the chain's clock reaches its end,
    // which no event announces: a chain at least as fast as real time gets
    // there within the time its clock still lacks, when the owner looks again.
    if (s == SeqState::CellDelivered && m_sent_cell_end >= 0 && m_chain_clock_ms >= 0) {
        // With the cell's end at 12000 and the clock at 11400 the rest is at most 600 ms. With the
        // clock already at 12500 the difference is -500, and the lower bound makes it 10; without
        // that bound the cast to unsigned would turn it into a huge wait.
        const std::int32_t lacking = std::max(m_sent_cell_end - m_chain_clock_ms, kChainClockLookMinMs);
        wait = std::min(wait, static_cast<std::uint32_t>(lacking));
    }
    if (m_regs[SystemRegister::NavTimer] != 0 && m_timer.state() == Stopwatch::State::Running)
        wait = std::min(wait, m_timer.remaining());
    return wait;
}

PlayFollowup Sequencer::play_done(std::uint64_t serial, std::uint32_t result) {
    const SeqState s = m_state;
    // A play the user paused on its way has Paused in m_state and Sending in m_saved_state, so
    // both forms count as still waiting for the engine's answer.
    const bool waiting = s == SeqState::Sending || (s == SeqState::Paused && m_saved_state == SeqState::Sending);
    if (serial != m_play_serial || !waiting) return PlayFollowup::None;
    if (result == 0) {
        m_last_error = 0;
        m_engine_status = EngineStatus::Running;
        return s == SeqState::Paused ? PlayFollowup::RunPaused : PlayFollowup::Run;
    }
    if (result == stagehand::kNotPlayedOut && !m_play_resent) {
        // A stop ended the request's wait for the last cell to play out and
        // nothing took its place: the cell is sent again, from a clean start.
        EngineCall again = m_last_play;
        again.request.Seamless = 0;
        m_play_resent = true;
        // record_play gives the copy a new serial, so it is answered as a play of its own.
        // m_play_resent stays set for this cell, so a second kNotPlayedOut is not sent again but
        // falls through to the error below, which is stored without a notice.
        record_play(std::move(again));
        return PlayFollowup::None;
    }
    m_last_error = result;
    if (result != stagehand::kNotPlayedOut) notify_error();
    return PlayFollowup::None;
}

bool Sequencer::play_started(std::uint64_t serial, bool engine_paused) {
    // True ends the owner's settling loop in make_engine_calls. An overtaken play, or one that no
    // longer waits to start, has no pause state left to match.
    if (serial != m_play_serial) return true;
    const SeqState s = m_state;
    const bool paused = s == SeqState::Paused;
    if (s != SeqState::Sending && !(paused && m_saved_state == SeqState::Sending)) return true;
    // Nothing is changed on a mismatch: the owner pauses or resumes the engine and asks again,
    // until both sides agree.
    if (paused != engine_paused) return false;
    // The play has started: a pause from here on is the started cell's.
    m_engine_paused_under_play = false;
    if (paused)
        m_saved_state = SeqState::Playing;
    else
        m_state = SeqState::Playing;
    m_started_serial = serial;
    m_started_chain = m_chain.load();
    m_still_length = m_sent_cell_time;
    // m_still times the cell's play here, not a still. It runs for the sent CellTime, on hold
    // while paused, and end_of_cell_step later starts it afresh with the still time.
    m_still.start(static_cast<std::uint32_t>(m_sent_cell_time));
    if (paused) m_still.hold(true);
    return true;
}

// The chain must not be null, since its program count is read at once. Nothing is played yet: the
// state StartChain makes the next step call chain_start.
void Sequencer::set_chain(ProgramChain* chain, unsigned number, Domain domain, RunState run) {
    // A play of the chain left behind that is recorded but not yet made is
    // not made any more (a title play right after a menu's chain start).
    ++m_play_serial;
    m_exit_pending = false;
    m_chain = chain;
    m_chain_number = number;
    m_domain = domain;
    m_run = run;
    // choose_and_play_program starts from m_first_program, so a caller that wants another program
    // has to set it after this call.
    m_program = m_first_program = 1;
    m_program_count = chain->program_count();
    m_cell = m_last_cell = 1;
    m_angle_block = false;
    m_angle_first_cell = 0;
    m_state = SeqState::StartChain;
    m_played_something = true;
    // This must come after m_chain and m_domain are set, because the mask is worked out from both.
    update_uop_mask();
}

bool Sequencer::chain_start() {
    ProgramChain* chain = m_chain.load();
    // run_list compares the state with the one it was entered in to see whether a command moved
    // playback, so the state is set before the list runs.
    m_state = SeqState::PreCommands;
    m_played_something = false;
    m_reset = true;
    // A chain with cells but no programs (or programs without cells) has
    // nothing to play: it counts as having no cell table.
    m_program_count = chain->program_count();
    const bool has_cells = chain->cell_count() > 0 && m_program_count > 0;
    if (has_cells) {
        m_random_mode = chain->playback_mode();
        m_programs_played = 0;
        m_played.assign(m_program_count, 0);
    }
    chain->ResetCommandCursor(CommandList::All);
    // Only StateChanged ends the start here. A Break or a list cut at the step cap comes back as
    // Ended, and play goes on as it does after the last command.
    if (run_list(CommandList::Pre, 1, false) == ListResult::StateChanged) return true;
    if (has_cells)
        choose_and_play_program();
    else
        run_post_commands();
    return true;
}

// Needs at least one program. A drawn program that was already played is replaced by the next
// unplayed one, searching upwards and then from the start. With four programs, 2 and 3 played and
// 2 drawn, r is 1, index 2 is played as well and index 3 is free, so the answer is program 4.
unsigned Sequencer::shuffle_choice() {
    const unsigned n = m_program_count;
    if (m_played.size() != n) m_played.assign(n, 0);
    unsigned r = static_cast<unsigned>(m_eval.random_value(n) - 1);
    if (m_played[r]) {
        unsigned found = n;
        for (unsigned i = r + 1; i < n && found == n; ++i)
            if (!m_played[i]) found = i;
        for (unsigned i = 0; i < r && found == n; ++i)
            if (!m_played[i]) found = i;
        if (found == n) {
            // Every program has been played: a new round begins, and the program played last may
            // be drawn first in it.
            std::fill(m_played.begin(), m_played.end(), 0);
            found = static_cast<unsigned>(m_eval.random_value(n) - 1);
        }
        r = found;
    }
    m_played[r] = 1;
    return r + 1;
}

void Sequencer::choose_and_play_program() {
    unsigned program = m_first_program;
    if (m_random_mode != 0 && m_program_count > 0) {
        // Bit 7 of the mode selects the shuffle, which avoids repeats within a round; without it
        // each draw is independent and the same program can come up twice running.
        program = (m_random_mode & 0x80) ? shuffle_choice() : m_eval.random_value(m_program_count);
    }
    // advance_after_cell compares this count with the low seven bits of the mode plus one. A mode
    // of 0x83 gives 3 + 1, so four programs are played before the post-commands run.
    ++m_programs_played;
    play_program(program);
}

void Sequencer::play_program(unsigned program) {
    ProgramChain* chain = m_chain.load();
    const unsigned first = chain->ProgramFirstCell(program);
    const unsigned last = chain->ProgramLastCell(program);
    // A program without a usable cell range goes straight to the post-commands; the programs after
    // it are not tried.
    if (first == 0 || last < first || !chain->cell(first)) {
        run_post_commands();
        return;
    }
    m_program = program;
    m_cell = first;
    m_last_cell = last;
    update_part();
    send_cell(SendMode::Normal);
}

unsigned Sequencer::program_at(std::uint32_t ms) const {
    ProgramChain* chain = m_chain.load();
    if (!chain) return 0;
    for (unsigned cell = 1; cell <= chain->cell_count(); ++cell) {
        const std::uint32_t start = chain->CellStartTime(cell);
        // The end of a cell is exclusive. With cells covering 0 to 5000 and 5000 to 9000, a time
        // of 5000 belongs to the second, and a cell of length 0 holds no time.
        if (ms >= start && ms < start + chain->CellPlaybackTime(cell)) return chain->ProgramOfCell(cell);
    }
    return 0;
}

void Sequencer::follow_screen(unsigned program) {
    ProgramChain* chain = m_chain.load();
    // The position is only ever moved back. In a random mode a lower program number does not mean
    // an earlier one, and 0 is program_at's answer for no program.
    if (!chain || m_random_mode != 0 || program == 0 || program >= m_program) return;
    m_program = program;
    m_cell = chain->ProgramFirstCell(program);
    m_last_cell = chain->ProgramLastCell(program);
    update_part();
}

unsigned Sequencer::part_of_program(unsigned program) {
    if (m_domain != Domain::Title) return 0;
    VtsInformation* vts = title_set();
    if (!vts) return 0;
    return vts->chapter_of_program(m_chain_number, program);
}

void Sequencer::update_part() {
    if (m_domain != Domain::Title) return;
    VtsInformation* vts = title_set();
    if (!vts) return;
    // A program that belongs to no chapter leaves the part register at its last value.
    if (unsigned part = vts->chapter_of_program(m_chain_number, m_program))
        m_regs[SystemRegister::Part] = static_cast<std::uint16_t>(part);
}

// When there is no engine or no request can be built, this returns false with no play recorded and
// m_state as the caller had it, though m_cell may already have moved to another angle's cell.
bool Sequencer::send_cell(SendMode mode, std::int32_t start_position) {
    if (!m_engine) return false;
    ProgramChain* chain = m_chain.load();
    m_still.reset();
    m_played_something = true;

    // Angle blocks: play the cell of the current angle.
    const unsigned angle = m_regs[SystemRegister::Angle] & 0x0F;
    if (chain->CellIsAngleBlock(m_cell)) {
        if (mode == SendMode::Resume && m_angle_first_cell) {
            m_cell = m_angle_first_cell;
        } else if (m_rate < 52000) {
            // Entering a block (or a later one): its first cell is this one.
            if (!m_angle_block || m_angle_first_cell == 0 || m_cell < m_angle_first_cell ||
                m_cell >= m_angle_first_cell + angle_count())
                m_angle_first_cell = m_cell;
            const unsigned first = m_angle_first_cell;
            m_cell = first;
            // With a block starting at cell 5 and angle 3 this ends at cell 7. If the block has
            // fewer cells than that, it stops at the last one that still belongs to the block.
            for (unsigned i = 1; i < angle && chain->CellIsAngleBlock(first + i); ++i) m_cell = first + i;
        } else {
            const unsigned n = angle_count();
            // Going backward a block is entered at its last cell. With three angles in cells 5 to
            // 7 and m_cell at 7, the first cell is 7 - 3 + 1 = 5, and angle 2 plays 7 + 2 - 3 = 6.
            // The unsigned subtractions are made only when they cannot go below zero.
            m_angle_first_cell = m_cell + 1 > n ? m_cell - n + 1 : 1;
            if (n >= angle && n < m_cell + angle) m_cell = m_cell + angle - n;
        }
        m_angle_block = true;
    } else {
        m_angle_block = false;
        m_angle_first_cell = 0;
    }

    int pal = 0;
    int standard = 0;
    if (m_domain == Domain::VideoManagerMenu || m_domain == Domain::FirstPlay) {
        if (auto* vmg = video_manager()) standard = vmg->menu_video_standard(pal);
    } else if (auto* vts = title_set()) {
        standard = vts->video_standard(m_domain == Domain::TitleSetMenu, pal);
    }
    // Recorded ahead of the play so that the engine gets the video standard before the cell it
    // applies to.
    record(EngineCall::Kind::VideoStandard, standard ? pal : 0);

    EngineCall play;
    play.kind = EngineCall::Kind::Play;
    stagehand::tagPlayRequest& request = play.request;
    const bool choose = m_new_title || m_domain != Domain::Title;
    m_cell_unreadable = false;
    if (!build_request(m_cell, request, play.items, choose)) {
        m_last_error = m_cell_unreadable ? kTitleSetUnreadable : kNotPossible;
        notify_error();
        return false;
    }
    // Other modes can start inside the cell, where its full playing time would not fit. With
    // CellTime 0, m_sent_cell_end below becomes -1 and the chain's clock no longer ends the cell.
    if (mode != SendMode::Normal) request.CellTime = 0;
    if (mode != SendMode::Normal || m_user_jump) request.Seamless = 0;
    request.StartPosition = start_position;
    if (mode == SendMode::Resume) {
        request.Speed = 0;
        play.resume = true;
        play.resume_index = m_saved_sector;
    }
    // These flags shape one request. They are cleared only once it has been built, so a failed
    // attempt leaves them for the next one.
    m_user_jump = m_new_title = m_reset = false;
    m_still_length = 0;
    m_sent_cell_time = request.CellTime;
    // Where the chain's clock stands once the cell has played as far as its
    // timed end (its playing time less the second the engine runs ahead).
    m_sent_cell_end = request.CellTime > 0 ? request.CellStartTime + request.CellTime : -1;
    // Forgets the reading taken during the last cell, which could otherwise end this one before it
    // has played.
    m_chain_clock_ms = -1;
    chain->CellInfo(m_cell, m_last_cell_info);
    m_play_resent = false;
    // The worker makes the call without the navigator's lock (the engine
    // may wait for the last cell to play out) and reports with play_done;
    // the cell counts as playing from play_started.
    record_play(std::move(play));
    return true;
}

// A user's pause survives the request: the state stays Paused, and play_done then answers
// RunPaused. The copy for m_last_play must be taken before the call is moved into the list.
void Sequencer::record_play(EngineCall play) {
    play.serial = ++m_play_serial;
    m_exit_pending = false;
    if (m_state != SeqState::Paused) m_state = SeqState::Sending;
    m_last_play = play;
    m_calls.push_back(std::move(play));
}

bool Sequencer::end_of_cell_step(const ButtonProbe* probe, StepNeeds& needs) {
    if (m_rate == 1000) {
        // The cell has played to its timed end when the chain's clock says
        // so (a chain that plays faster than real time gets there early);
        // the playing time on the wall clock is the bound.
        const bool played = m_sent_cell_end >= 0 && m_chain_clock_ms >= m_sent_cell_end;
        if (!played && !m_still.expired()) {
            m_progress = false;
            return true;
        }
        if (played) m_still.reset();
        // NeedProbe leaves the state at CellDelivered, so the repeated step comes through the same
        // tests to this line, now with the answer. After Acted the button's command has already
        // decided where playback goes.
        if (button_check(true, probe, needs) != ButtonCheck::Nothing) return true;
    } else {
        // At a rate other than 1000 the cell ends as soon as it is delivered, without waiting for
        // its playing time and without a button check.
        m_still.reset();
    }
    m_state = SeqState::Still;
    const std::uint32_t still = m_chain.load()->CellStillTime(m_cell);
    m_still_length = static_cast<std::int32_t>(still);
    m_still.start(still);
    return still_step();
}

bool Sequencer::still_step() {
    if (!m_still.expired()) {
        // Woken early (a user operation): the owner rests for the time left.
        m_progress = false;
        return true;
    }
    ProgramChain* chain = m_chain.load();
    if (unsigned command = chain->CellCommandNumber(m_cell)) {
        const SeqState before = m_state;
        m_state = SeqState::CellCommand;
        if (run_list(CommandList::Cell, command, true) == ListResult::StateChanged) return true;
        // Back to Still when the command moved nothing, because advance_after_cell sends the next
        // cell only in that state.
        if (m_state == SeqState::CellCommand) m_state = before;
    }
    return advance_after_cell();
}

bool Sequencer::advance_after_cell() {
    ProgramChain* chain = m_chain.load();
    unsigned effective = m_cell;
    if (m_angle_block && m_rate < 52000) {
        const unsigned n = angle_count();
        // The cells of an angle block count as one. With three angles in cells 5 to 7 and 7 the
        // program's last cell, playing cell 5 for angle 1 ends the program too. The loop below
        // steps back when the block is shorter than the angle count.
        effective = m_angle_first_cell + (n ? n - 1 : 0);
        while (effective > m_cell && !chain->CellIsAngleBlock(effective)) --effective;
    }
    const bool backward = m_rate >= 52000;
    // Backward play never ends a program here; next_cell crosses into the program before it.
    const bool program_end = backward ? false : effective >= m_last_cell;
    if (!program_end) {
        next_cell();
        if (m_state == SeqState::Still) return send_cell(SendMode::Normal);
        return true;
    }
    if (m_random_mode == 0) {
        if (m_program < m_program_count) {
            play_program(m_program + 1);
            return true;
        }
    } else if (m_programs_played < static_cast<unsigned>(m_random_mode & 0x7F) + 1u) {
        choose_and_play_program();
        return true;
    }
    run_post_commands();
    return true;
}

void Sequencer::next_cell() {
    ProgramChain* chain = m_chain.load();
    if (m_rate < 52000) {
        if (m_angle_block) {
            const unsigned n = angle_count();
            // Skips the other angles of the block just played: from cell 5 of a block in 5 to 7
            // the loop reaches 7, and the increment below gives 8. The block is then forgotten, so
            // that send_cell takes a block starting there as a new one.
            unsigned end = m_angle_first_cell + (n ? n - 1 : 0);
            while (m_cell < end && chain->CellIsAngleBlock(m_cell + 1)) ++m_cell;
            m_angle_block = false;
            m_angle_first_cell = 0;
        }
        ++m_cell;
        return;
    }
    // Backward scan.
    const unsigned first_of_program = chain->ProgramFirstCell(m_program);
    if (m_cell <= first_of_program) {
        if (m_program > 1) {
            const unsigned prev_last = chain->ProgramLastCell(m_program - 1);
            if (chain->CellIsUnrestricted(prev_last)) {
                --m_program;
                m_cell = prev_last;
                m_last_cell = prev_last;
                update_part();
                return;
            }
        }
        // There is no cell to go back to, so m_cell stays as it is and the caller sends the same
        // cell again.
        m_reset = true;
        return;
    }
    if (chain->CellIsUnrestricted(m_cell - 1)) {
        --m_cell;
        if (m_angle_block && m_angle_first_cell) m_cell = m_angle_first_cell;
    } else {
        m_reset = true;
    }
}

void Sequencer::run_post_commands() {
    ProgramChain* chain = m_chain.load();
    m_state = SeqState::PostCommands;
    m_reset = true;
    if (run_list(CommandList::Post, 1, false) == ListResult::StateChanged) return;
    if (m_state != SeqState::PostCommands) return;
    // The chain's own successor is followed only when no post-command moved playback, and the exit
    // below is reached only when that link fails or there is none.
    if (chain->next_chain() && link_chain(chain->next_chain(), false)) return;
    if (m_engine) {
        m_engine_status = EngineStatus::Running;
        // exit lets the engine play out what it has, so the Run is recorded ahead of the exit's
        // calls.
        record(EngineCall::Kind::Run);
    }
    exit();
}

Sequencer::ListResult Sequencer::run_list(CommandList list, unsigned line, bool single) {
    ProgramChain* chain = m_chain.load();
    const SeqState entry = m_state;
    const unsigned count = list == CommandList::Pre    ? chain->pre_command_count()
                           : list == CommandList::Post ? chain->post_command_count()
                                                       : chain->cell_command_count();
    m_list = list;
    unsigned steps = 0;
    while (line >= 1 && line <= count) {
        if (++steps > kCommandStepCap) {
            // A Goto cycle: cut it, report it, and go on as after the list.
            m_last_error = 0x20000;
            notify_error();
            return ListResult::Ended;
        }
        const NavCommand* command = list == CommandList::Pre    ? chain->NextPreCommand(line, true)
                                    : list == CommandList::Post ? chain->NextPostCommand(line, true)
                                                                : chain->NextCellCommand(line, true);
        if (!command) break;
        const Outcome out = m_eval.execute(decode_command(command->bytes), m_regs);
        if (out.action == CommandAction::Goto) {
            line = out.goto_line;
            // A Goto does not use up the one command of a single run: its target still executes.
            // It does count towards the step cap.
            continue;
        }
        if (out.action == CommandAction::Break) return ListResult::Ended;
        const bool moved = apply(out);
        // Once a command has changed the state or the chain, this list no longer belongs to what
        // is playing, so its remaining lines must not run.
        if (moved || m_state != entry || m_chain.load() != chain) return ListResult::StateChanged;
        if (single) break;
        ++line;
    }
    return ListResult::Continued;
}

bool Sequencer::run_button_command(const std::array<std::uint8_t, 8>& bytes) {
    const Outcome out = m_eval.execute(decode_command(bytes), m_regs);
    // A Goto or Break has no command list to act on here.
    if (out.action == CommandAction::Goto || out.action == CommandAction::Break) return false;
    return apply(out);
}

Sequencer::ButtonCheck Sequencer::button_check(bool at_end, const ButtonProbe* probe, StepNeeds& needs) {
    if (!m_engine) return ButtonCheck::Nothing;
    if (!probe) {
        needs.probe = true;
        needs.at_end = at_end;
        needs.current_button = m_regs.button();
        needs.serial = m_play_serial;
        return ButtonCheck::NeedProbe;
    }
    // Answers read for another play (a user operation came in between) or
    // another check say nothing about this one.
    if (!probe->answered || probe->serial != m_play_serial || probe->at_end != at_end) return ButtonCheck::Nothing;
    const stagehand::tagButtonRequest& record = probe->highlight;
    const bool forced_select = record.Button >= 1 && record.Button <= stagehand::kMaxButtons;
    // The register holds the button times 1024, so button 3 is stored as 3072 and
    // Registers::button shifts it back to 3. A forced activation selects its button here too,
    // before its command runs.
    if (forced_select) m_regs[SystemRegister::Button] = static_cast<std::uint16_t>(record.Button * 1024);
    if (record.Kind == stagehand::button::ForcedSelection) {
        if (!at_end && forced_select) highlight_button(record.Button, true);
        return ButtonCheck::Nothing;
    }
    if (record.Kind != stagehand::button::ForcedActivation) return ButtonCheck::Nothing;
    // Number 63 stands for the button highlighted now, taken from the register; other numbers
    // outside the valid range give 0 and do nothing.
    const unsigned button = forced_select ? record.Button : (record.Button == 63 ? m_regs.button() : 0);
    if (button == 0) return ButtonCheck::Nothing;
    std::array<std::uint8_t, 8> command{};
    std::copy(std::begin(record.Command), std::end(record.Command), command.begin());
    return run_button_command(command) ? ButtonCheck::Acted : ButtonCheck::Nothing;
}

std::int32_t Sequencer::read_chain_clock(IPresEngine& engine) {
    std::int32_t ms = 0;
    // A failed call or a time of 0 or less counts as no clock, and the wall clock alone then ends
    // the cell.
    return engine.GetTime(&ms) == 0 && ms > 0 ? ms : -1;
}

ButtonProbe Sequencer::read_buttons(IPresEngine& engine, const StepNeeds& needs) {
    ButtonProbe probe;
    probe.serial = needs.serial;
    probe.at_end = needs.at_end;
    stagehand::tagButtonRequest& record = probe.highlight;
    record.In = needs.at_end ? 1 : 0;
    // Taken from needs and not from the registers, because this runs without the lock that guards
    // them.
    record.CurrentButton = static_cast<std::uint16_t>(needs.current_button);
    if (engine.GetHighlight(&record) != 0) return probe;
    std::int32_t valid = 0;
    if (engine.IsButtonValid(record.Button, &valid) != 0 || !valid) return probe;
    if (record.Kind == stagehand::button::ForcedActivation) {
        const bool forced_select = record.Button >= 1 && record.Button <= stagehand::kMaxButtons;
        const unsigned button = forced_select ? record.Button : (record.Button == 63 ? needs.current_button : 0);
        // A command the engine already supplied is used as it is; SelectButton is asked to fill
        // one in only when all its bytes are zero. If that fails, the probe stays unanswered and
        // button_check does nothing.
        const bool given = std::any_of(std::begin(record.Command), std::end(record.Command),
                                       [](std::uint8_t b) { return b != 0; });
        if (button != 0 && !given && engine.SelectButton(static_cast<std::int32_t>(button), record.Command) != 0)
            return probe;
    }
    probe.answered = true;
    return probe;
}

void Sequencer::highlight_button(unsigned button, bool tell_engine) {
    if (button == 0 || button > stagehand::kMaxButtons) return;
    const unsigned previous = m_regs.button();
    m_regs[SystemRegister::Button] = static_cast<std::uint16_t>(button * 1024);
    if (!tell_engine || !m_engine) return;
    record(EngineCall::Kind::Highlight, static_cast<std::int32_t>(button), static_cast<std::int32_t>(previous));
}

void Sequencer::nav_timer_step() {
    if (m_regs[SystemRegister::NavTimer] == 0) return;
    if (m_domain != Domain::Title || m_state == SeqState::Paused) {
        // Outside a title and during a pause the countdown is held, not dropped, and goes on with
        // the time it had left.
        m_timer.hold(true);
        return;
    }
    m_timer.hold(false);
    if (!m_timer.expired()) return;
    m_timer.reset();
    // Both registers are cleared before the link, so the timer fires once and the link cannot find
    // the old values. The target has to be read before its register is cleared.
    m_regs[SystemRegister::NavTimer] = 0;
    const unsigned target = m_regs[SystemRegister::NavTimerChain];
    m_regs[SystemRegister::NavTimerChain] = 0;
    link_chain(target, false);
}

bool Sequencer::apply(const Outcome& out) {
    // The register counts seconds and the stopwatch milliseconds: 90 becomes 90000.
    if (out.nav_timer_started) m_timer.start(m_regs[SystemRegister::NavTimer] * 1000u);
    if (out.subpicture_changed) m_stream62 = out.stream62;
    // In a title a stream change is sent to the engine right away. In the other domains send_cell
    // asks for the streams to be chosen again with each request.
    if (m_domain == Domain::Title && m_engine) {
        if (out.audio_changed) record(EngineCall::Kind::QueueAudio, audio_format(), physical_audio(false));
        if (out.subpicture_changed)
            record(EngineCall::Kind::QueueSubpicture, m_regs[SystemRegister::SubpictureStream] & 0x40,
                   physical_subpicture(false));
    }
    switch (out.action) {
    case CommandAction::ParentalWarning:
        platform::show_message_box(kParentalWarningText, kParentalWarningCaption);
        // The warning moves nothing, so a command list goes on with its next line.
        return false;
    case CommandAction::Link: return apply_link(out.link, out.link_operand);
    case CommandAction::Jump: return apply_jump(out.jump, out.jump_operand);
    default: return false;
    }
}

void Sequencer::update_uop_mask() {
    ProgramChain* chain = m_chain.load();
    // A set bit forbids an operation. The chain, the domain and the title only add bits; none of
    // them can allow what another has forbidden.
    std::uint32_t mask = chain ? chain->prohibited_operations() : 0;
    const Domain d = m_domain;
    if (d == Domain::VideoManagerMenu || d == Domain::Stopped || d == Domain::FirstPlay) {
        mask |= 1u << 23;
    } else if (d == Domain::TitleSetMenu || d == Domain::Title) {
        // A title set that is not loaded yet is not read just for this; bit 23 is then set, as it
        // is for a category other than 1.
        VtsInformation* vts = m_disc.title_set_loaded(m_title_set) ? m_disc.title_set(m_title_set) : nullptr;
        if (!vts || vts->category() != 1) mask |= 1u << 23;
    }
    if (VmgInformation* vmg = video_manager())
        if (const TitleEntry* t = vmg->title(m_regs[SystemRegister::Title])) mask |= t->type & 3u;
    m_uop_mask = mask;
}

void Sequencer::update_menu_flags() {
    std::uint8_t flags = 0;
    const std::uint16_t language = m_regs[SystemRegister::MenuLanguage];
    if (VmgInformation* vmg = video_manager())
        if (vmg->title_menu(language).chain) flags |= 0x04;
    if (VtsInformation* vts = m_disc.title_set_loaded(m_title_set) ? m_disc.title_set(m_title_set) : nullptr)
        flags |= static_cast<std::uint8_t>(vts->menus_present(language) & 0xF8);
    // The flags are put together in a local and stored once, because queries read the atomic
    // without the lock and must not see half of them. The 0xF8 mask above keeps the title set's
    // answer away from bit 2, which belongs to the video manager's title menu.
    m_menu_flags = flags;
}

}  // namespace helmsman
