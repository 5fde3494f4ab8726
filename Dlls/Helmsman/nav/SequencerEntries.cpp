// Ways into program chains: title entries, menus, links, jumps, calls,
// resume and exit.
#include "MessageBox.h"
#include "Sequencer.h"

namespace helmsman {

// Moves the sequencer between titles, menus and program chains, and saves, restores or ends
// playback. apply_link and apply_jump decode packed command operands and hand them to the entry
// methods, which look up a chain, pass it to set_chain and update the system registers. Moves
// inside the current chain set the program, cell and last cell, then call send_cell. A call from a
// title to a menu leaves a resume record that resume consumes to return. A false result means the
// move was refused, while a title stopped by the parental check still returns true because the
// exit was carried out.
std::uint16_t Sequencer::title_set_mask() const {
    VmgInformation* vmg = video_manager();
    return vmg ? vmg->parental_mask(0, m_title_set) : 0;
}

// The same lookup as title_set_mask, but for the video manager's own menus. Without a video
// manager the mask is 0, which the parental check reads as no restriction.
std::uint16_t Sequencer::vmg_mask() const {
    VmgInformation* vmg = video_manager();
    return vmg ? vmg->parental_mask(VmgInformation::kVideoManagerMask, 0) : 0;
}

// A title is blocked when a mask is in force and shares no bit with the title's own mask. With
// mask 0x0004, a title mask of 0x0003 is blocked and 0x0006 is allowed. An unknown title counts as
// not blocked, so callers must check separately that it exists.
bool Sequencer::parental_blocked(unsigned title) {
    VmgInformation* vmg = video_manager();
    const TitleEntry* t = vmg ? vmg->title(title) : nullptr;
    if (!t) return false;
    const std::uint16_t mask = vmg->parental_mask(0, t->title_set);
    return mask != 0 && (mask & t->parental_mask) == 0;
}

VtsInformation* Sequencer::open_title_set(unsigned n) {
    VtsInformation* vts = m_disc.title_set(n);
    // A null result has two meanings. A set the disc does not list is just a refused request,
    // while one that is listed but cannot be opened is recorded as an error and reported.
    if (!vts && m_disc.title_set_listed(n)) {
        m_last_error = kTitleSetUnreadable;
        notify_error();
    }
    return vts;
}

bool Sequencer::title_entry(unsigned title, unsigned part) {
    VmgInformation* vmg = video_manager();
    const TitleEntry* t = vmg ? vmg->title(title) : nullptr;
    if (!t) return false;
    // The run state changes before the remaining checks, so it stays Title even when the entry is
    // then refused. The title set and registers are written only after the lookups succeed.
    m_run = RunState::Title;
    if (parental_blocked(title)) {
        platform::show_message_box(kParentalWarningText, kParentalWarningCaption);
        // The block is handled here by ending playback, so the result is true and the caller does
        // not treat it as a failed jump.
        exit();
        return true;
    }
    if (part == 0 || part > t->chapter_count) return false;
    VtsInformation* vts = open_title_set(t->title_set);
    if (!vts) return false;
    ChainChoice choice;
    // Zero is the success code of chapter, but a chain must also have been found. The mask passed
    // is that of the target title's set, because m_title_set may still name another one.
    if (vts->chapter(t->title_in_set, part, vmg->parental_mask(0, t->title_set), choice) != 0 || !choice.chain)
        return false;
    const unsigned program = vts->chapter_program(t->title_in_set, part);
    // Read before set_chain is handed the new domain. Afterwards the comparison could no longer
    // tell an entry from a menu from a move within titles.
    const bool from_other_domain = m_domain != Domain::Title;
    m_title_set = t->title_set;
    m_regs[SystemRegister::Title] = static_cast<std::uint16_t>(title);
    m_regs[SystemRegister::TitleInSet] = t->title_in_set;
    m_regs[SystemRegister::TitleChain] = static_cast<std::uint16_t>(choice.number);
    m_regs[SystemRegister::Part] = static_cast<std::uint16_t>(part);
    set_chain(choice.chain, choice.number, Domain::Title, RunState::Title);
    // Set after set_chain so that the part's own program is the starting point. A lookup result of
    // 0 falls back to program 1, as programs count from 1.
    m_program = m_first_program = program ? program : 1;
    update_menu_flags();
    if (from_other_domain) {
        m_reset = true;
        m_new_title = true;
    }
    return true;
}

// Translates a title number local to the current title set into a disc-wide one, then enters it
// like any other title. The result therefore depends on m_title_set, and 0 means no such title.
bool Sequencer::vts_title_entry(unsigned title_in_set, unsigned part) {
    VmgInformation* vmg = video_manager();
    const unsigned title = vmg ? vmg->title_by_title_set(m_title_set, title_in_set) : 0;
    if (title == 0) return false;
    return title_entry(title, part);
}

// Enters a menu of the current title set, so a caller wanting another set must change m_title_set
// first. The menu language register and parental mask select the chain.
bool Sequencer::title_set_menu(unsigned menu_id) {
    VtsInformation* vts = open_title_set(m_title_set);
    if (!vts) return false;
    const ChainChoice c = vts->menu_program_chain(m_regs[SystemRegister::MenuLanguage], menu_id, title_set_mask());
    if (!c.chain) return false;
    const bool from_other_domain = m_domain != Domain::TitleSetMenu;
    set_chain(c.chain, c.number, Domain::TitleSetMenu, RunState::Menu);
    m_regs[SystemRegister::TitleChain] = static_cast<std::uint16_t>(c.number);
    update_menu_flags();
    if (from_other_domain) m_reset = true;
    return true;
}

bool Sequencer::video_manager_menu_chain(unsigned number) {
    VmgInformation* vmg = video_manager();
    if (!vmg) return false;
    const ChainChoice c = vmg->menu_program_chain(m_regs[SystemRegister::MenuLanguage], number);
    if (!c.chain) return false;
    set_chain(c.chain, c.number, Domain::VideoManagerMenu, RunState::Menu);
    m_regs[SystemRegister::TitleChain] = static_cast<std::uint16_t>(c.number);
    return true;
}

bool Sequencer::video_manager_title_menu() {
    VmgInformation* vmg = video_manager();
    if (!vmg) return false;
    const ChainChoice c = vmg->title_menu(m_regs[SystemRegister::MenuLanguage]);
    if (!c.chain) return false;
    set_chain(c.chain, c.number, Domain::VideoManagerMenu, RunState::Menu);
    m_regs[SystemRegister::TitleChain] = static_cast<std::uint16_t>(c.number);
    return true;
}

// The number is looked up in the current domain, so the same number can name different chains in a
// title and in a menu. The domain itself never changes here. Number 0 means no chain and is
// refused, which also covers a chain with no next or previous neighbour.
bool Sequencer::link_chain(unsigned number, bool skip_current) {
    if (number == 0) return false;
    ChainChoice c;
    const Domain d = m_domain;
    if (d == Domain::VideoManagerMenu) {
        if (VmgInformation* vmg = video_manager()) c = vmg->menu_program_chain(m_regs[SystemRegister::MenuLanguage], number);
    } else if (d == Domain::TitleSetMenu) {
        if (VtsInformation* vts = title_set())
            c = vts->menu_program_chain_by_number(m_regs[SystemRegister::MenuLanguage], number, title_set_mask());
    } else if (d == Domain::Title) {
        if (VtsInformation* vts = title_set()) c = vts->program_chain(number, title_set_mask());
    }
    if (!c.chain) return false;
    // With skip_current set, a link to the chain already playing succeeds without restarting it.
    if (skip_current && c.chain == m_chain.load()) return true;
    set_chain(c.chain, c.number, d, d == Domain::Title ? RunState::Title : RunState::Menu);
    m_regs[SystemRegister::TitleChain] = static_cast<std::uint16_t>(c.number);
    // A chain reached by number carries no part, so the part is derived from its program 1. If no
    // part matches, the register keeps its former value.
    if (d == Domain::Title)
        if (VtsInformation* vts = title_set())
            if (unsigned part = vts->chapter_of_program(c.number, 1)) m_regs[SystemRegister::Part] = static_cast<std::uint16_t>(part);
    return true;
}

// Programs count from 1: in a chain of 5, numbers 0 and 6 are refused. Direct program links are
// also refused while random or shuffle play is active, because the mode then picks the programs.
bool Sequencer::link_program(unsigned program) {
    ProgramChain* chain = m_chain.load();
    if (!chain || m_random_mode != 0 || program == 0 || program > chain->program_count()) return false;
    m_state = SeqState::Sending;
    m_program = program;
    m_cell = chain->ProgramFirstCell(program);
    m_last_cell = chain->ProgramLastCell(program);
    update_part();
    send_cell(SendMode::Direct);
    return true;
}

bool Sequencer::link_cell(unsigned cell) {
    ProgramChain* chain = m_chain.load();
    if (!chain || m_random_mode != 0 || cell == 0 || cell > chain->cell_count()) return false;
    const unsigned program = chain->ProgramOfCell(cell);
    if (program == 0) return false;
    m_state = SeqState::Sending;
    m_program = program;
    m_cell = cell;
    // The last cell follows the program that contains the target, not the target itself, so
    // NextCell and later steps keep the right limit.
    m_last_cell = chain->ProgramLastCell(program);
    update_part();
    send_cell(SendMode::Direct);
    return true;
}

bool Sequencer::link_part(unsigned part) {
    if (m_domain != Domain::Title) return false;
    if (!title_entry(m_regs[SystemRegister::Title], part)) return false;
    // title_entry also returns true for a parental block, so the state is what tells a prepared
    // chain from an exit.
    if (m_state != SeqState::StartChain) return true;  // a parental block exited
    // The link enters the part as a title entry does, except that the
    // chain's pre-commands (which may have made this very link) do not run
    // again. The part's program then plays as the chain start plays it: its
    // cell goes with its playing time, so the title stays current while the
    // cell plays instead of moving on (to the post-commands, for a last
    // part) as soon as the cell's sectors are delivered.
    ProgramChain* chain = m_chain.load();
    m_reset = true;
    m_random_mode = chain->playback_mode();
    m_programs_played = 1;
    // The played list starts empty with one slot per program, matching the count of 1 set for the
    // program about to start.
    m_played.assign(m_program_count, 0);
    m_state = SeqState::Sending;
    play_program(m_first_program);
    return true;
}

bool Sequencer::link_instruction(LinkInstruction what) {
    ProgramChain* chain = m_chain.load();
    if (!chain) return false;
    const bool has_cells = chain->cell_count() > 0 && chain->program_count() > 0;
    // Sends another cell of the same program. The program and last cell stay as they are, so
    // callers must check the cell against the program's limits first.
    auto resend = [&](unsigned cell) {
        m_state = SeqState::Sending;
        m_cell = cell;
        send_cell(SendMode::Direct);
        return true;
    };
    switch (what) {
    case LinkInstruction::TopCell:
        return has_cells && resend(m_cell);
    case LinkInstruction::NextCell:
        return has_cells && m_cell < m_last_cell && resend(m_cell + 1);
    case LinkInstruction::PrevCell:
        return has_cells && m_cell > chain->ProgramFirstCell(m_program) && resend(m_cell - 1);
    case LinkInstruction::TopProgram:
        if (!has_cells) return false;
        m_state = SeqState::Sending;
        m_cell = chain->ProgramFirstCell(m_program);
        m_last_cell = chain->ProgramLastCell(m_program);
        send_cell(SendMode::Direct);
        return true;
    case LinkInstruction::NextProgram:
        if (!has_cells) return false;
        if (m_random_mode == 0) {
            if (m_program < chain->program_count()) return link_program(m_program + 1);
        } else if (m_programs_played < static_cast<unsigned>(m_random_mode & 0x7F) + 1u) {
            m_state = SeqState::Sending;
            choose_and_play_program();
            return true;
        }
        return link_chain(chain->next_chain(), false);
    case LinkInstruction::PrevProgram:
        if (!has_cells) return false;
        if (m_random_mode == 0) {
            if (m_program > 1) return link_program(m_program - 1);
            return link_chain(chain->previous_chain(), false);
        }
        m_state = SeqState::Sending;
        choose_and_play_program();
        return true;
    // A chain entered without a number, such as first play, has 0 here, so the TitleChain register
    // supplies the number instead.
    case LinkInstruction::TopChain: return link_chain(m_chain_number ? m_chain_number : m_regs[SystemRegister::TitleChain], false);
    case LinkInstruction::NextChain: return link_chain(chain->next_chain(), false);
    case LinkInstruction::PrevChain: return link_chain(chain->previous_chain(), false);
    case LinkInstruction::GoUpChain: {
        const unsigned up = chain->go_up_chain();
        // 0xFFFF is not a chain number but a request to return to the saved title position.
        if (up == 0xFFFF) return resume();
        return link_chain(up, false);
    }
    case LinkInstruction::TailChain:
        run_post_commands();
        return true;
    case LinkInstruction::Resume: return resume();
    }
    return false;
}

bool Sequencer::apply_link(LinkKind kind, std::uint16_t operand) {
    // In all kinds but ProgramChain, the top six bits name a button and the low ten hold the
    // target. Operand 0x0803 selects button 2 and target 3. A chain number uses 15 bits and leaves
    // no room for a button. The button is set before the link runs, even if the link is then
    // refused.
    if (kind != LinkKind::ProgramChain && (operand >> 10)) highlight_button(operand >> 10, true);
    switch (kind) {
    case LinkKind::Instruction: return link_instruction(static_cast<LinkInstruction>(operand & 0xFF));
    case LinkKind::ProgramChain: return link_chain(operand & 0x7FFF, false);
    case LinkKind::PartOfTitle: return link_part(operand & 0x3FF);
    case LinkKind::Program: return link_program(operand & 0x7F);
    case LinkKind::Cell: return link_cell(operand & 0xFF);
    case LinkKind::None: break;
    }
    return false;
}

bool Sequencer::apply_jump(JumpKind kind, std::uint32_t v) {
    switch (kind) {
    case JumpKind::Exit:
        exit();
        return true;
    case JumpKind::JumpTT:
        // Jumping to a title abandons the saved position, so a later resume is refused. This
        // happens even if the title entry fails.
        m_resume = ResumeRecord{};
        m_resume_present = false;
        return title_entry(v & 0x7F, 1);
    case JumpKind::JumpVtsTT:
        m_resume = ResumeRecord{};
        m_resume_present = false;
        return vts_title_entry(v & 0x7F, 1);
    case JumpKind::JumpVtsPtt:
        m_resume = ResumeRecord{};
        m_resume_present = false;
        // The title number is in the low seven bits and the part starts at bit 16: 0x00050002
        // enters part 5 of title 2 in the current set.
        return vts_title_entry(v & 0x7F, (v >> 16) & 0x3FF);
    case JumpKind::JumpSS:
    case JumpKind::CallSS: {
        const bool call = kind == JumpKind::CallSS;
        // Saved before any menu chain is set, since that replaces the state being recorded. A call
        // made from a menu keeps the record already there.
        if (call && m_domain == Domain::Title) save_resume((v >> 8) & 0xFF);
        switch ((v >> 6) & 3) {
        case 0: {
            VmgInformation* vmg = video_manager();
            ProgramChain* fp = vmg ? vmg->first_play() : nullptr;
            if (!fp || !fp->valid()) return false;
            // First play keeps the current domain and run state and gets chain number 0.
            set_chain(fp, 0, m_domain, m_run);
            return true;
        }
        case 1: return video_manager_title_menu();
        case 2: {
            const unsigned set = (v >> 8) & 0x7F;
            // For a call, these bits hold the resume cell instead, so only a jump may change the
            // title set. The call 0x0383 resumes at cell 3 and opens menu 3 of the current set.
            if (!call && set != 0) {
                if (!open_title_set(set)) return false;
                m_title_set = set;
            }
            return title_set_menu(v & 0x0F);
        }
        default: return video_manager_menu_chain((v >> 16) & 0x7FFF);
        }
    }
    case JumpKind::None: break;
    }
    return false;
}

// Records what resume needs to go back to the title. The played list is moved out rather than
// copied, so m_played must be filled again before it is used.
void Sequencer::save_resume(unsigned resume_cell) {
    ProgramChain* chain = m_chain.load();
    if (!chain) return;
    ResumeRecord r;
    r.chain = chain;
    r.chain_number = m_chain_number;
    r.random_mode = m_random_mode;
    r.played = std::move(m_played);
    r.title_set = m_title_set;
    for (unsigned i = 0; i < 4; ++i) r.sprm4_7[i] = m_regs.sprm[4 + i];
    r.program_count = m_program_count;
    r.program = m_program;
    r.first_program = m_first_program;
    r.last_cell = m_last_cell;
    r.cell = m_cell;
    r.still_length = m_still_length;
    r.angle_block = m_angle_block;
    r.angle_first_cell = m_angle_first_cell;
    r.uop_mask = m_uop_mask;
    r.display_mode = current_display_mode();
    r.counter = m_regs.counter;
    r.gprm = m_regs.gprm;
    // A resume cell named by the command wins over the current position if it exists and belongs
    // to a program. Program and last cell are then recomputed to match, and play starts at the
    // cell's beginning.
    if (resume_cell != 0 && chain->cell(resume_cell) && chain->ProgramOfCell(resume_cell)) {
        r.cell = resume_cell;
        r.program = chain->ProgramOfCell(resume_cell);
        r.last_cell = chain->ProgramLastCell(r.program);
        r.sector_index = 0;
    } else if (m_engine) {
        // Where the engine is now: read before the next request replaces it.
        r.sector_index = EngineCall::kSectorFromEngine;
        record(EngineCall::Kind::ReadResumeSector);
    }
    m_resume = std::move(r);
    m_resume_present = true;
}

// Brings back the counter and general registers, which resume itself does not do. It must run
// before resume, which empties the record.
void Sequencer::restore_registers_from_resume() {
    if (!m_resume.present()) return;
    m_regs.counter = m_resume.counter;
    m_regs.gprm = m_resume.gprm;
}

bool Sequencer::resume() {
    if (!m_resume.present() || m_domain == Domain::Title) return false;
    // The record is taken out and cleared first, so one save allows one resume.
    ResumeRecord r = std::move(m_resume);
    m_resume = ResumeRecord{};
    m_resume_present = false;
    m_title_set = r.title_set;
    // Menus overwrite registers such as TitleChain, so registers 4 to 7 are put back to their
    // values at the call.
    for (unsigned i = 0; i < 4; ++i) m_regs.sprm[4 + i] = r.sprm4_7[i];
    m_chain = r.chain;
    m_chain_number = r.chain_number;
    m_domain = Domain::Title;
    m_run = RunState::Title;
    m_random_mode = r.random_mode;
    m_played = std::move(r.played);
    m_program_count = r.program_count;
    m_program = r.program;
    m_first_program = r.first_program;
    m_last_cell = r.last_cell;
    m_cell = r.cell;
    m_angle_block = r.angle_block;
    m_angle_first_cell = r.angle_first_cell;
    update_uop_mask();
    update_menu_flags();
    m_new_title = true;
    // The saved sector must be in place before the cell is sent in Resume mode.
    m_saved_sector = r.sector_index;
    m_state = SeqState::Sending;
    send_cell(SendMode::Resume);
    return true;
}

void Sequencer::exit() {
    ++m_play_serial;  // a request not yet made is not made any more
    m_state = SeqState::Exited;
    if (!m_engine) {
        exit_now();
        return;
    }
    // The title (or menu) still plays what the engine was given: the
    // navigator says it stopped once that has played out and the engine is
    // closed (exit_played_out). A play sent meanwhile (a user's jump)
    // overtakes the exit: neither call is made then.
    m_exit_pending = true;
    for (EngineCall::Kind kind : {EngineCall::Kind::PlayOut, EngineCall::Kind::Close}) {
        record(kind);
        // Both calls carry the serial just raised. A later play that raises it again leaves them
        // out of date, and exit_played_out then ignores them.
        m_calls.back().serial = m_play_serial;
    }
}

void Sequencer::exit_now() {
    m_exit_pending = false;
    m_domain = Domain::Stopped;
    m_run = RunState::Exited;
    m_state = SeqState::Exited;
}

void Sequencer::exit_played_out(std::uint64_t serial) {
    if (m_exit_pending && serial == m_play_serial) exit_now();
}

// Stops at once, unlike exit: queued calls are dropped and nothing is played out. Raising the
// serial also voids an exit still in progress.
void Sequencer::stop() {
    m_calls.clear();
    m_exit_pending = false;
    ++m_play_serial;
    m_still.reset();
    m_domain = Domain::Stopped;
    m_run = RunState::Exited;
    m_state = SeqState::Exited;
}

// Turns a time into a sector through the title set's time map, then into a cell for the current
// angle and an offset inside it. It works only in a title, and position fields stay unchanged
// until every lookup has succeeded.
bool Sequencer::time_search(std::uint32_t ms, std::int32_t rate) {
    ProgramChain* chain = m_chain.load();
    VtsInformation* vts = title_set();
    if (m_domain != Domain::Title || !vts || !chain) return false;
    const std::int32_t sector = vts->time_map_sector(m_regs[SystemRegister::TitleChain], ms);
    if (sector < 0) return false;
    const auto found = chain->CellOfSector(static_cast<std::uint32_t>(sector), m_regs[SystemRegister::Angle] & 0x0F);
    if (found.cell == 0 || found.cell > chain->cell_count() || !chain->cell(found.cell)) return false;
    const unsigned program = chain->ProgramOfCell(found.cell);
    if (program == 0) return false;
    m_program = program;
    m_cell = found.cell;
    m_last_cell = chain->ProgramLastCell(program);
    update_part();
    const std::uint32_t first = chain->CellFirstSector(found.cell);
    // The offset counts from the cell's first sector: sector 1500 in a cell starting at 1200 gives
    // 300. A sector before the cell's start gives 0, as the unsigned subtraction would otherwise
    // wrap.
    const std::int32_t offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(sector) >= first ? static_cast<std::uint32_t>(sector) - first : 0);
    // Backward scan enters an angle block at its first cell.
    if (rate >= 52000 && chain->CellIsAngleBlock(m_cell) && m_angle_block && m_angle_first_cell) m_cell = m_angle_first_cell;
    m_state = SeqState::Sending;
    send_cell(SendMode::Direct, offset);
    return true;
}

}  // namespace helmsman
