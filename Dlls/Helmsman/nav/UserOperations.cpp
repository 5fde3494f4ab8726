// The user operations (INavigator slots 4-37): guards, the permission test
// against the user-operation masks, and the navigation they start. None
// holds the navigator's lock across a call into the engine: the engine
// calls of the navigation they start are made by the worker, and the quick
// calls they make themselves (buttons, pause, speed, streams) come before
// or after their locked part.
#include "LanguageTables.h"
#include "Navigator.h"

namespace helmsman {

// Bits 0, 1, 2 and 17 are decided by the navigator's mask alone and bit 4 by the engine alone; for
// the rest a ban from either side is enough. Bits above 24 are refused before the shift.
bool Navigator::prohibited(unsigned bit) {
    if (bit > 24) return true;
    const bool by_navigator = (m_seq.uop_mask() >> bit) & 1u;
    if (bit == 0 || bit == 1 || bit == 2 || bit == 17) return by_navigator;
    // Starts as true so that a missing engine or a failed query counts as a ban.
    bool by_engine = true;
    std::int32_t out = 0;
    if (m_engine && m_engine->GetDisabledUOPs(static_cast<std::int32_t>(bit), &out) == 0) by_engine = out != 0;
    if (bit == 4) return by_engine;
    return by_navigator || by_engine;
}

// The order of the tests decides which error a caller sees when several apply. Callers use the
// result directly as a condition, which relies on kOk being zero. A bit above 24 skips the
// permission test here, although prohibited itself would refuse it.
ResultCode Navigator::guard(unsigned bit, bool check_rate) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (bit <= 24 && prohibited(bit)) return kProhibited;
    if (check_rate && m_seq.rate() == 0) return kNotPossible;
    return kOk;
}

// The caller must hold the navigator's lock, either its own or the one a StopProtocol took. The
// user-jump flag goes up before start runs, because a request built for the jump reads it to drop
// the seamless join, and it is taken back if start fails.
template <class Start>
ResultCode Navigator::start_user_jump(Start&& start, StopProtocol* stop) {
    m_seq.set_user_jump(true);
    if (!start()) {
        m_seq.set_user_jump(false);
        return kNotPossible;
    }
    // Marks the stop as followed by a jump, so that the protocol's destructor does not run the
    // engine again by itself.
    if (stop) stop->succeeded();
    wake();
    return kOk;
}

// Starts a jump without stopping the engine first; the engine is stopped afterwards, and just when
// the worker is still waiting for the old play to finish.
template <class Start>
ResultCode Navigator::user_jump(Start&& start) {
    std::uint64_t before = 0;
    ResultCode result = kOk;
    {
        std::scoped_lock lock(m_lock);
        // The serial must be read before the jump and under the same lock. overtake_play_out
        // compares against it and leaves the engine alone if the jump's own play has already
        // started.
        before = m_seq.play_serial();
        result = start_user_jump(std::forward<Start>(start));
    }
    // Runs after the lock is released, since it calls the engine and may wait for the worker's
    // call to end.
    if (result == kOk) overtake_play_out(before);
    return result;
}

// Checks the cell under the lock, then changes the speed without it. The rate test in guard
// already turns a paused player away, because pausing sets the rate to 0.
ResultCode Navigator::scan(unsigned bit, std::int32_t speed) {
    if (ResultCode r = guard(bit, true)) return r;
    {
        std::scoped_lock lock(m_lock);
        ProgramChain* chain = m_seq.chain();
        if (!chain) return kNoChain;
        if (!chain->CellIsUnrestricted(m_seq.cell())) return kNotPossible;
        if (m_seq.state() != SeqState::Playing) return kNeedsPlayingCell;
    }
    if (!m_engine) return kNoEngine;
    // PauseOff takes the lock itself. As the state was Playing a moment ago, it does nothing
    // unless a pause came in between.
    PauseOff();
    set_engine_speed(speed);
    wake();
    return kOk;
}

// Asks the engine which button the request means and highlights it in the sequencer. The engine
// pointer is used without a test, so callers check it first. The lock is taken twice, around the
// register read and the highlight, and is free during the engine calls.
ResultCode Navigator::highlight_engine_button(stagehand::tagButtonRequest request) {
    {
        std::scoped_lock lock(m_lock);
        request.CurrentButton = static_cast<std::uint16_t>(m_seq.registers().button());
    }
    // The engine writes a button back only when it resolves one the menu
    // has; a number it does not have leaves the request as it was (for
    // kind 6 still holding the caller's number). Activating kinds say so in
    // their flag.
    if (m_engine->ButtonCommand(&request) != 0) return kNotPossible;
    // For the activating kinds a non-zero Button proves nothing, as it may be the number the
    // caller put in, so their Activated flag decides.
    const bool activates = request.Kind == stagehand::button::Activate || request.Kind == stagehand::button::ActivateAt;
    const bool resolved = activates ? request.Activated != 0 : request.Button != 0;
    if (!resolved || request.Button == 0 || request.Button > stagehand::kMaxButtons) return kNotPossible;
    std::int32_t valid = 0;
    if (m_engine->IsButtonValid(request.Button, &valid) != 0 || !valid) return kNotPossible;
    std::scoped_lock lock(m_lock);
    m_seq.highlight_button(request.Button, false);
    return kOk;
}

std::uint32_t Navigator::TitlePlay(std::uint32_t title) {
    if (closed()) return kNoEngine;
    if (prohibited(2)) return kProhibited;
    if (exited()) return kExited;
    if (m_seq.rate() == 0) return kNotPossible;
    // The angle register is set inside the jump, so it changes under the lock and before
    // title_entry picks the cell.
    return user_jump([&] {
        m_seq.registers()[SystemRegister::Angle] = 1;
        return m_seq.title_entry(title, 1);
    });
}

std::uint32_t Navigator::PartOfTitlePlay(std::uint32_t title, std::uint32_t part) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (m_seq.rate() == 0) return kNotPossible;
    if (prohibited(1)) return kProhibited;
    return user_jump([&] { return m_seq.title_entry(title, part); });
}

// Runs as two separate jumps: the title from its first part, then the search within it. The time
// pointer is tested before the first one, so a null time starts nothing. If the search is refused,
// the title jump stands.
std::uint32_t Navigator::TimePlay(std::uint32_t title, const Helmsman::tagDvdTime* time) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (!time) return kBadArgument;
    if (m_seq.rate() == 0) return kNotPossible;
    if (prohibited(0)) return kProhibited;
    if (ResultCode r = TitlePlay(title)) return r;
    return TimeSearch(time);
}

std::uint32_t Navigator::GoUp() {
    if (ResultCode r = guard(4, true)) return r;
    return user_jump([&] { return m_seq.link_instruction(LinkInstruction::GoUpChain); });
}

std::uint32_t Navigator::TimeSearch(const Helmsman::tagDvdTime* time) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (!time) return kBadArgument;
    if (m_seq.rate() == 0) return kNotPossible;
    if (prohibited(0) || prohibited(5)) return kProhibited;
    // Always 0 after the guards, found or not.
    user_jump([&] {
        // Done before the search so that time_search receives the new rate: 20000 is lowered to
        // 1000, while 60000 is kept.
        if (m_seq.rate() < 52000) m_seq.set_rate(1000);
        return m_seq.time_search(Helmsman::dvd_time_to_ms(*time), m_seq.rate());
    });
    // start_user_jump wakes the worker on success only; this call covers a search that found
    // nothing.
    wake();
    return kOk;
}

std::uint32_t Navigator::PartOfTitleSearch(std::uint32_t part) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (m_seq.rate() == 0) return kNotPossible;
    if (prohibited(0) || prohibited(5)) return kProhibited;
    // The title register is read inside the jump, hence under the lock, so it cannot change
    // between the read and the entry.
    return user_jump([&] { return m_seq.title_entry(m_seq.registers()[SystemRegister::Title], part); });
}

// Moves the sequencer to the program on screen before a skip, as delivery can be ahead of the
// picture. Without a shown time, or when the screen still shows another chain, the sequencer's own
// position stands. Call it with the lock held.
void Navigator::follow_screen_for_skip(std::optional<std::uint32_t> shown) {
    if (shown && m_seq.showing_current_chain()) m_seq.follow_screen(m_seq.program_at(*shown));
}

std::uint32_t Navigator::PrevPGSearch() {
    if (ResultCode r = guard(6, true)) return r;
    const std::optional<std::uint32_t> shown = shown_time();
    {
        std::scoped_lock lock(m_lock);
        ProgramChain* chain = m_seq.chain();
        if (!chain) return kNoChain;
        follow_screen_for_skip(shown);
        // With nothing before this program the request succeeds without effect. Testing this
        // before the StopProtocol matters, as stopping would interrupt the picture for no jump.
        if (m_seq.random_mode() == 0 && m_seq.program() <= 1 && chain->previous_chain() == 0) return kOk;
    }
    // The lock has been released by now, so the engine is stopped without it. The protocol then
    // takes the lock and keeps it through the jump, until it is destroyed on return.
    StopProtocol stop(*this);
    return start_user_jump(
        [&] {
            // If there is no previous program to link to, the current one is started again.
            return m_seq.link_instruction(LinkInstruction::PrevProgram) ||
                   m_seq.link_instruction(LinkInstruction::TopProgram);
        },
        &stop);
}

// Shares permission bit 6 with PrevPGSearch, but goes through user_jump, so the engine is not
// stopped up front.
std::uint32_t Navigator::TopPGSearch() {
    if (ResultCode r = guard(6, true)) return r;
    return user_jump([&] { return m_seq.link_instruction(LinkInstruction::TopProgram); });
}

std::uint32_t Navigator::NextPGSearch() {
    if (ResultCode r = guard(7, true)) return r;
    const std::optional<std::uint32_t> shown = shown_time();
    {
        std::scoped_lock lock(m_lock);
        ProgramChain* chain = m_seq.chain();
        if (!chain) return kNoChain;
        follow_screen_for_skip(shown);
        // In sequential order the program number is compared with the chain's count. In random
        // mode the low seven bits plus one give the number of programs to play: mode 0x83 means 4,
        // so there is more while fewer than 4 have been played.
        const bool more = m_seq.random_mode() == 0
                              ? m_seq.program() < chain->program_count()
                              : m_seq.programs_played() < static_cast<unsigned>(m_seq.random_mode() & 0x7F) + 1u;
        if (!more && chain->next_chain() == 0) return kOk;
    }
    StopProtocol stop(*this);
    return start_user_jump(
        [&] {
            // After the last program the link fails and the jump goes to the chain's tail, which
            // leads on to what follows the chain.
            return m_seq.link_instruction(LinkInstruction::NextProgram) ||
                   m_seq.link_instruction(LinkInstruction::TailChain);
        },
        &stop);
}

// The factor is scaled by 10000, and the sign gives the direction: factor 2 is 20000 here and
// -20000 in BackwardScan.
std::uint32_t Navigator::ForwardScan(std::int32_t factor) { return scan(8, factor * 10000); }

std::uint32_t Navigator::BackwardScan(std::int32_t factor) { return scan(9, factor * -10000); }

std::uint32_t Navigator::MenuCall(std::uint32_t menu) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (m_seq.rate() == 0) return kNotPossible;
    if (menu < 2 || menu > 7) return kProhibited;
    // Menus 2 to 7 map to permission bits 10 to 15, so menu 3 is tested with bit 11.
    if (prohibited(menu + 8)) return kProhibited;
    StopProtocol stop(*this);
    return start_user_jump(
        [&] {
            Registers& regs = m_seq.registers();
            const Domain d = m_seq.domain();
            // A call from the stopped state begins with zeroed counters and general registers, so
            // no values from earlier playback reach the menu's commands.
            if (d == Domain::Stopped) {
                regs.counter.fill(0);
                regs.gprm.fill(0);
            }
            // The resume point is saved from a title only, so going from one menu to another keeps
            // the point saved when the title was left.
            if (d == Domain::Title) m_seq.save_resume(0);
            return menu == 2 ? m_seq.video_manager_title_menu() : m_seq.title_set_menu(menu);
        },
        &stop);
}

std::uint32_t Navigator::Resume() {
    if (ResultCode r = guard(16, false)) return r;
    // The rate is tested here because guard was told not to. Resuming makes sense just from
    // outside a title and with a saved point, and all of this is settled before the engine is
    // stopped.
    if (m_seq.rate() == 0 || m_seq.domain() == Domain::Title || !m_seq.resume_available()) return kNotPossible;
    StopProtocol stop(*this);
    // The registers come back before resume runs, so that the chain is re-entered with the values
    // it was left with. The StopProtocol's lock covers both steps.
    m_seq.restore_registers_from_resume();
    return start_user_jump([&] { return m_seq.resume(); }, &stop);
}

// Works in three phases: read the current button under the lock, let the engine find the neighbour
// without it, then store the answer under the lock again. If the new button activates itself, its
// command is run at once.
ResultCode Navigator::button_move(stagehand::button::Kind kind) {
    if (ResultCode r = guard(17, true)) return r;
    if (!m_engine) return kNoEngine;
    stagehand::tagButtonRequest request{};
    request.Kind = kind;
    {
        std::scoped_lock lock(m_lock);
        request.CurrentButton = static_cast<std::uint16_t>(m_seq.registers().button());
    }
    if (m_engine->ButtonCommand(&request) != 0 || request.Button == 0 || request.Button > stagehand::kMaxButtons)
        return kNotPossible;
    bool moved = false;
    std::uint64_t before = 0;
    {
        std::scoped_lock lock(m_lock);
        // The register holds the button number from bit 10 upwards, so button 3 is stored as 3072.
        m_seq.registers()[SystemRegister::Button] = static_cast<std::uint16_t>(request.Button * 1024);
        if (!request.Activated) return kOk;
        // Read before the command runs, so that a play started by the command counts as newer.
        before = m_seq.play_serial();
        m_seq.set_user_jump(true);
        std::array<std::uint8_t, 8> command{};
        std::copy(std::begin(request.Command), std::end(request.Command), command.begin());
        moved = m_seq.run_button_command(command);
        // A command that did not move leaves no jump behind, and the flag must not mark the next
        // ordinary cell as one.
        if (!moved) m_seq.set_user_jump(false);
    }
    wake();
    if (moved) overtake_play_out(before);
    return kOk;
}

std::uint32_t Navigator::UpperButtonSelect() { return button_move(stagehand::button::Up); }
std::uint32_t Navigator::LowerButtonSelect() { return button_move(stagehand::button::Down); }
std::uint32_t Navigator::LeftButtonSelect() { return button_move(stagehand::button::Left); }
std::uint32_t Navigator::RightButtonSelect() { return button_move(stagehand::button::Right); }

// Fetches the command of the button in the register and decodes it before doing anything, so that
// the engine is stopped only for a command that may leave the current place.
std::uint32_t Navigator::ButtonActivate() {
    if (ResultCode r = guard(17, true)) return r;
    if (!m_engine) return kNoEngine;
    std::array<std::uint8_t, 8> command{};
    std::int32_t button = 0;
    {
        std::scoped_lock lock(m_lock);
        button = static_cast<std::int32_t>(m_seq.registers().button());
    }
    if (m_engine->SelectButton(button, command.data()) != 0) return kNotPossible;
    const Instruction in = decode_command(command);
    const bool moves = in.has_link || in.group == CommandGroup::JumpCall || in.group == CommandGroup::Link;
    // A command that just changes registers, for example, runs while the picture goes on.
    if (!moves) {
        std::scoped_lock lock(m_lock);
        m_seq.run_button_command(command);
        wake();
        return kOk;
    }
    StopProtocol stop(*this);
    m_seq.set_user_jump(true);
    // A possible move may still not happen, for instance when a condition fails. Then succeeded is
    // not called, and the protocol's destructor runs the engine again. The caller gets kOk in both
    // cases.
    if (m_seq.run_button_command(command))
        stop.succeeded();
    else
        m_seq.set_user_jump(false);
    return kOk;
}

std::uint32_t Navigator::ButtonSelectAndActivate(std::uint32_t button) {
    if (ResultCode r = guard(17, true)) return r;
    if (!m_engine) return kNoEngine;
    stagehand::tagButtonRequest request{};
    request.Kind = stagehand::button::Activate;
    request.Button = static_cast<std::uint16_t>(button);
    // The highlight step puts the checked button into the sequencer, where ButtonActivate picks it
    // up.
    if (ResultCode r = highlight_engine_button(request)) return r;
    return ButtonActivate();
}

std::uint32_t Navigator::StillOff() { return kOk; }

// Records the pause in the sequencer first, under the lock, and calls the engine afterwards. The
// old state and rate are kept so that PauseOff, or a failed engine call, can restore them.
std::uint32_t Navigator::PauseOn() {
    if (ResultCode r = guard(19, false)) return r;
    if (!m_engine) return kNoEngine;
    SeqState s;
    bool under_play = false;
    {
        std::scoped_lock lock(m_lock);
        s = m_seq.state();
        // A cell whose data is all delivered still plays out: it pauses too,
        // and so does a cell on its way to the engine (the worker pauses it
        // once the engine has taken it). Anywhere else (a menu, a chain
        // starting, already paused) nothing is paused and that is no error.
        if (s != SeqState::Playing && s != SeqState::CellDelivered && s != SeqState::Still && s != SeqState::Sending)
            return kOk;
        // Holds the still's countdown, so that a timed still does not run out during the pause.
        m_seq.still_watch().hold(true);
        m_seq.set_saved_state(s);
        m_seq.set_state(SeqState::Paused);
        m_seq.set_saved_rate(m_seq.rate());
        // A rate of 0 is also what makes the operations that check the rate answer kNotPossible
        // while paused.
        m_seq.set_rate(0);
        // A seamless join's play waits in the engine while the last cell
        // plays on, for as long as that cell lasts: the engine pauses now.
        // Any other play on its way is paused by the worker once the
        // engine has taken it.
        under_play = s == SeqState::Sending && m_seq.sending_seamless();
        if (under_play) m_seq.set_engine_paused_under_play(true);
    }
    // The worker starts no play while paused, so the engine's answer comes
    // in order with its own calls.
    if ((s != SeqState::Sending || under_play) && m_engine->Pause() != 0) {
        std::scoped_lock lock(m_lock);
        m_seq.still_watch().hold(false);
        m_seq.set_state(s);
        m_seq.set_rate(m_seq.saved_rate());
        m_seq.set_engine_paused_under_play(false);
        return kNotPossible;
    }
    return kOk;
}

// Makes no permission test, and answers kOk when nothing is paused, so callers such as scan can
// use it freely.
std::uint32_t Navigator::PauseOff() {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (!m_engine) return kNoEngine;
    SeqState back;
    bool under_play = false;
    {
        std::scoped_lock lock(m_lock);
        if (m_seq.state() != SeqState::Paused) return kOk;
        back = m_seq.saved_state();
        // The flag has to be copied before it is cleared, because the engine call after the lock
        // still depends on it.
        under_play = m_seq.engine_paused_under_play();
        m_seq.set_engine_paused_under_play(false);
        m_seq.still_watch().hold(false);
        m_seq.set_state(back);
        m_seq.set_rate(m_seq.saved_rate());
    }
    wake();
    // A cell still on its way is left to the worker, which starts it as
    // the pause state then is, unless the pause went to the engine under it.
    if ((back != SeqState::Sending || under_play) && m_engine->Resume() != 0) return kNotPossible;
    return kOk;
}

std::uint32_t Navigator::MenuLanguageSelect(std::uint16_t code) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (code == 0) return kBadArgument;
    std::scoped_lock lock(m_lock);
    m_seq.registers()[SystemRegister::MenuLanguage] = code;
    m_seq.update_menu_flags();
    return kOk;
}

// Changes the register and, inside a title, passes the change to the engine. Both the title set
// and the chain must have the stream, and in a title it must also map to a physical one. Elsewhere
// the register alone changes.
std::uint32_t Navigator::AudioStreamChange(std::uint32_t stream) {
    if (ResultCode r = guard(20, false)) return r;
    std::unique_lock lock(m_lock);
    VtsInformation* vts = m_seq.title_set();
    if (!vts) return kNotPossible;
    ProgramChain* chain = m_seq.chain();
    if (!chain) return kNoChain;
    if (stream >= vts->audio_stream_count() || stream >= chain->AudioStreamCount()) return kNotPossible;
    if (m_seq.domain() == Domain::Title) {
        std::uint32_t reg = stream;
        if (chain->AudioStreamOf(reg, true) > 7) return kNotPossible;
    }
    auto& sprm1 = m_seq.registers()[SystemRegister::AudioStream];
    sprm1 = static_cast<std::uint16_t>((sprm1 & ~0x0Fu) | (stream & 0x0F));
    if (m_seq.domain() != Domain::Title || !m_engine) return kOk;
    // Both values are worked out under the lock, from the register just written, because the
    // engine call follows after the unlock.
    const int coding = m_seq.audio_format();
    const int physical = m_seq.physical_audio(false);
    lock.unlock();
    m_engine->QueueAudioStream(coding, physical);
    return kOk;
}

std::uint32_t Navigator::SubpictureStreamChange(std::uint32_t display, std::uint32_t stream) {
    if (ResultCode r = guard(21, false)) return r;
    std::unique_lock lock(m_lock);
    VtsInformation* vts = m_seq.title_set();
    if (!vts) return kNotPossible;
    ProgramChain* chain = m_seq.chain();
    if (!chain) return kNoChain;
    auto& sprm2 = m_seq.registers()[SystemRegister::SubpictureStream];
    // A chain with fewer than two streams offers no choice: the requested number is ignored and
    // the current one kept, so that only the display switch changes. A kept number of 32 or more
    // is still refused below.
    if (chain->SubpictureStreamCount() < 2) stream = sprm2 & 0x3F;
    if (stream >= 32 || (stream >= vts->subpicture_stream_count() && chain->SubpictureStreamCount() >= 2))
        return kNotPossible;
    if (m_seq.domain() == Domain::Title && chain->SubpictureStreamCount() >= 2) {
        std::uint32_t reg = stream;
        if (chain->SubpictureStreamOf(reg, m_seq.current_display_mode(), true) > 31) return kNotPossible;
    }
    // Stream number and display switch are replaced together and the higher bits stay: stream 3
    // with display on gives 0x43 in the low seven bits.
    sprm2 = static_cast<std::uint16_t>((sprm2 & ~0x7Fu) | (stream & 0x3F) | (display ? 0x40 : 0));
    if (m_seq.domain() != Domain::Title || !m_engine) return kOk;
    const int physical = m_seq.physical_subpicture(false);
    lock.unlock();
    m_engine->QueueSubpictureStream(display ? 0x40 : 0, physical);
    return kOk;
}

std::uint32_t Navigator::AngleChange(std::uint32_t angle) {
    if (ResultCode r = guard(22, false)) return r;
    // Starts at 0, so if no count is delivered, every angle is refused.
    std::uint32_t count = 0;
    GetNumberOfAngles(&count);
    if (angle == 0 || angle > count) return kNotPossible;
    if (!m_engine) return kNoEngine;
    EngineCall call;
    call.kind = EngineCall::Kind::Angle;
    // The engine call counts angles from 0, the user from 1.
    call.value = static_cast<std::int32_t>(angle - 1);
    call.change = m_seq.next_angle_change();
    {
        std::scoped_lock lock(m_lock);
        ProgramChain* chain = m_seq.chain();
        const unsigned first = m_seq.angle_block() ? m_seq.angle_first_cell() : m_seq.cell();
        // The cells of an angle block follow one another, one for each angle: with first cell 5,
        // angle 3 is cell 7.
        const unsigned target = first + angle - 1;
        call.previous = static_cast<std::int32_t>(target);
        call.serial = m_seq.play_serial();
        stagehand::tagPlayRequest request{};
        // Streams are not chosen again here, so building the request leaves the stream registers
        // alone.
        if (chain && m_seq.build_request(target, request, call.items, false)) {
            // Only the VOB items and the cell's VOBU range go with the angle.
            call.request.ItemCount = request.ItemCount;
            call.request.FirstVobuStart = request.FirstVobuStart;
            call.request.LastVobuEnd = request.LastVobuEnd;
        } else {
            call.items.clear();
        }
    }
    std::uint32_t result = 0;
    // Tries to make the call at once from this thread. A false result means it was not made, and
    // it is handed to the worker with everything it needs, after which kOk says that it is queued,
    // not done.
    if (!m_gate.call_now([&] { result = call.make(*m_engine, 0, nullptr); })) {
        // The worker's call under way may wait for the play-out, and the
        // engine would change the angle only after it: the worker makes the
        // change then (and SPRM3 follows its answer).
        std::scoped_lock lock(m_lock);
        m_seq.record_operation_call(std::move(call));
        wake();
        return kOk;
    }
    if (result) return result;
    std::scoped_lock lock(m_lock);
    // Reached when the engine has accepted the change. The serial taken earlier goes along, so the
    // sequencer can tell which play the angle belongs to.
    m_seq.angle_changed(angle, call.serial, static_cast<unsigned>(call.previous), result);
    return kOk;
}

std::uint32_t Navigator::SetParentalLevel(std::uint32_t level) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    std::scoped_lock lock(m_lock);
    // Levels run from 1 to 8, and anything else is refused before the register is touched. The
    // level is kept both in the register and in the video manager, so a change must reach the two.
    if (level < 1 || level > 8) return kNotPossible;
    m_seq.registers()[SystemRegister::ParentalLevel] = static_cast<std::uint16_t>(level);
    VmgInformation* vmg = m_disc.video_manager();
    if (!vmg) return kNotPossible;
    vmg->set_parental_level(level);
    return kOk;
}

std::uint32_t Navigator::SetParentalCountry(std::uint16_t code) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    std::scoped_lock lock(m_lock);
    m_seq.registers()[SystemRegister::ParentalCountry] = code;
    VmgInformation* vmg = m_disc.video_manager();
    if (!vmg) return kNotPossible;
    vmg->set_country_code(code);
    return kOk;
}

std::uint32_t Navigator::KaraokeAudioMixChange(std::uint32_t mode) {
    if (ResultCode r = guard(23, false)) return r;
    if (!m_engine) return kNoEngine;
    std::int32_t value = static_cast<std::int32_t>(mode);
    m_engine->Control(stagehand::control::Ac3Downmix, &value);
    return kOk;
}

std::uint32_t Navigator::SetAspectRatio(std::uint32_t ratio, std::uint32_t) {
    if (closed()) return kNoEngine;
    if (exited()) return kExited;
    if (!m_engine) return kNoEngine;
    std::int32_t value = static_cast<std::int32_t>(ratio);
    m_engine->Control(stagehand::control::DisplayNotify, &value);
    return kOk;
}

std::uint32_t Navigator::SelectAtPoint(std::int32_t x, std::int32_t y) {
    if (ResultCode r = guard(17, true)) return r;
    if (!m_engine) return kNoEngine;
    const EngineStatus status = m_seq.engine_status();
    // While the engine is being stopped there is no menu to point at, so the request is answered
    // with success and the engine is not asked.
    if (status == EngineStatus::StoppedForUser || status == EngineStatus::Stopping) return kOk;
    stagehand::tagButtonRequest request{};
    request.Kind = stagehand::button::SelectAt;
    request.X = static_cast<std::uint16_t>(x);
    request.Y = static_cast<std::uint16_t>(y);
    return highlight_engine_button(request);
}

std::uint32_t Navigator::ActivateAtPoint(std::int32_t x, std::int32_t y) {
    if (ResultCode r = guard(17, true)) return r;
    if (!m_engine) return kNoEngine;
    stagehand::tagButtonRequest request{};
    request.Kind = stagehand::button::ActivateAt;
    request.X = static_cast<std::uint16_t>(x);
    request.Y = static_cast<std::uint16_t>(y);
    // Finding the button and running its command are separate steps: this one turns the point into
    // a highlighted button, and ButtonActivate then repeats the guards and works from the
    // register.
    if (ResultCode r = highlight_engine_button(request)) return r;
    return ButtonActivate();
}

}  // namespace helmsman
