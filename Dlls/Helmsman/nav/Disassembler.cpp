/*
 * Turns a decoded Instruction into one line of readable text. disassemble() picks the text
 * builders by command group, joins their pieces, and passes through guarded() whatever depends on
 * the comparison, so the braces show what the condition covers. Most builders use the decoded
 * fields; system sets go back to the raw bytes, because their layout changes with the operator.
 * Nothing is kept between calls, and unknown codes give "nop;" or their raw numbers rather than an
 * error.
 */
#include "Disassembler.h"

#include <cstdio>

namespace helmsman {
namespace {

std::string hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// Bit 7 marks a system register. 0x05 gives "g5" and 0x83 gives "s3"; without bit 7, numbers from
// 16 up are shown as system registers as well, so 0x12 gives "s2".
std::string register_name(std::uint8_t operand) {
    const unsigned n = operand & 0x1F;
    if (operand & 0x80) return "s" + std::to_string(n);
    return n < 16 ? "g" + std::to_string(n) : "s" + std::to_string(n - 16);
}

std::string operand_text(const Operand& op) {
    // A register operand has its number in the low byte, so the cast loses nothing of use.
    return op.immediate ? std::to_string(op.value) : register_name(static_cast<std::uint8_t>(op.value));
}

const char* compare_text(CompareOp op) {
    switch (op) {
    case CompareOp::And: return "&";
    case CompareOp::Eq: return "==";
    case CompareOp::Ne: return "!=";
    case CompareOp::Ge: return "ge";
    case CompareOp::Gt: return "gt";
    case CompareOp::Le: return "le";
    case CompareOp::Lt: return "lt";
    case CompareOp::None: break;
    }
    return "?";
}

std::string general_set_text(const Instruction& in) {
    const std::string d = "g" + std::to_string(in.set_register & 0x0F);
    const std::string s = operand_text(in.set_source);
    // Indexed by operator number. The blanks at 0, 1, 2 and 8 only hold the places of operators
    // that are not written infix.
    static const char* const ops[] = {"", "", "", "+", "-", "*", "/", "%", "", "and", "or", "xor"};
    switch (in.general_set()) {
    case SetOp::Mov: return d + " = " + s + ";";
    case SetOp::Swp: return "swap(" + d + ", " + s + ");";
    case SetOp::Rnd: return d + " = random(" + s + ");";
    case SetOp::None: return "nop;";
    default:
        // Keeps the index inside the table; operators 12 to 15 print as "set" and their number.
        // Operator 3 on register 2 with immediate 5 gives "g2 = g2 + 5;".
        if (in.set_operator < 12) return d + " = " + d + " " + ops[in.set_operator] + " " + s + ";";
        return "set" + std::to_string(in.set_operator) + " " + d + ";";
    }
}

std::string system_set_text(const Instruction& in) {
    const auto& b = in.bytes;
    const bool direct = (b[0] & 0x10) != 0;
    // The caller masks the immediate, as its width differs by field; a register number is the low
    // four bits in each case.
    auto value = [&](std::uint8_t byte, unsigned immediate) {
        return direct ? hex(immediate) : "g" + std::to_string(byte & 0x0F);
    };
    const unsigned w23 = (b[2] << 8) | b[3];
    const unsigned w45 = (b[4] << 8) | b[5];
    std::string out;
    switch (in.set_operator) {
    case 1:
        // Bit 7 of each byte says whether that stream is set at all. Immediate bytes 0x81, 0x00,
        // 0x82 give "audio = 0x1; angle = 0x2;", with no subtitle part.
        if (b[3] & 0x80) out += "audio = " + value(b[3], b[3] & 0x0F) + ";";
        if (b[4] & 0x80) out += std::string(out.empty() ? "" : " ") + "subtitle = " + value(b[4], b[4] & 0x7F) + ";";
        if (b[5] & 0x80) out += std::string(out.empty() ? "" : " ") + "angle = " + value(b[5], b[5] & 0x0F) + ";";
        return out.empty() ? "nop;" : out;
    // Only the s9 value can come from a register; the s10 value is an immediate in both forms.
    case 2: return "s9 = " + (direct ? std::to_string(w23) : "g" + std::to_string(b[3] & 0x0F)) + "; s10 = " +
                   std::to_string(w45 & 0x7FFF) + ";";
    // The register to set is in byte 5, whose top bit selects counter mode: immediate 10 with byte
    // 5 at 0x84 gives "g4 = 10; counter".
    case 3: return "g" + std::to_string(b[5] & 0x0F) + " = " + (direct ? std::to_string(w23) : "g" + std::to_string(b[3] & 0x0F)) +
                   ((b[5] & 0x80) ? "; counter" : "; register");
    case 4: return "s11 = " + (direct ? std::to_string(w45 & 0x1C1C) : "g" + std::to_string(b[5] & 0x0F)) + ";";
    // The button number sits in the top six bits, in steps of 1024, hence the "k": 0x0800 gives
    // "button = 2k;".
    case 6: return "button = " + (direct ? std::to_string(w45 >> 10) + "k" : "g" + std::to_string(b[5] & 0x0F)) + ";";
    default: return "nop;";
    }
}

std::string link_text(const Instruction& in) {
    const unsigned l = in.link_operand;
    // The top six bits hold a button to select, 0 meaning none. A chain link uses 15 bits for its
    // number, so there they are no button. For a chapter link, 0x0805 gives "jump chapter 5 button
    // 2;".
    std::string button = (l >> 10) && in.link != LinkKind::ProgramChain ? " button " + std::to_string(l >> 10) : "";
    switch (in.link) {
    case LinkKind::Instruction:
        switch (static_cast<LinkInstruction>(l & 0xFF)) {
        case LinkInstruction::TopCell: return "link top cell" + button + ";";
        case LinkInstruction::NextCell: return "link next cell" + button + ";";
        case LinkInstruction::PrevCell: return "link prev cell" + button + ";";
        case LinkInstruction::TopProgram: return "link top program" + button + ";";
        case LinkInstruction::NextProgram: return "link next program" + button + ";";
        case LinkInstruction::PrevProgram: return "link prev program" + button + ";";
        case LinkInstruction::TopChain: return "link top pgc" + button + ";";
        case LinkInstruction::NextChain: return "link next pgc" + button + ";";
        case LinkInstruction::PrevChain: return "link prev pgc" + button + ";";
        case LinkInstruction::GoUpChain: return "link goup pgc" + button + ";";
        case LinkInstruction::TailChain: return "link tail pgc" + button + ";";
        case LinkInstruction::Resume: return "resume" + button + ";";
        }
        // Reached when the low byte names no known link; a button in the operand still takes
        // effect and is shown.
        return (l >> 10) ? "button = " + std::to_string(l >> 10) + "k;" : "nop;";
    case LinkKind::ProgramChain: return "jump pgc " + std::to_string(l & 0x7FFF) + ";";
    case LinkKind::PartOfTitle: return "jump chapter " + std::to_string(l & 0x3FF) + button + ";";
    case LinkKind::Program: return "jump program " + std::to_string(l & 0x7F) + button + ";";
    case LinkKind::Cell: return "jump cell " + std::to_string(l & 0xFF) + button + ";";
    case LinkKind::None: break;
    }
    return "link" + std::to_string(static_cast<unsigned>(in.link)) + " " + std::to_string(l) + ";";
}

// Bits 6 and 7 choose the target, and the other fields depend on them. For a jump, 0x0283 has
// target 2, menu id 3 and title set 2, giving "titleset 2 menu entry root".
std::string menu_text(unsigned v, bool call) {
    static const char* const names[] = {"", "", "title", "root", "subtitle", "audio", "angle", "ptt"};
    const unsigned id = v & 0x0F;
    // Ids without a name print as plain numbers.
    const std::string entry = id < 8 && names[id][0] ? std::string("entry ") + names[id] : std::to_string(id);
    switch ((v >> 6) & 3) {
    case 0: return "fpc";
    case 1: return "vmgm menu entry title";
    case 2: {
        const unsigned set = (v >> 8) & 0x7F;
        return (call || set == 0 ? std::string("menu ") : "titleset " + std::to_string(set) + " menu ") + entry;
    }
    // Only the value 3 gets here; the chain number is in the upper half of the operand.
    default: return "vmgm menu " + std::to_string((v >> 16) & 0x7FFF);
    }
}

std::string jump_text(const Instruction& in) {
    const std::uint32_t v = in.jump_operand;
    switch (in.jump()) {
    case JumpKind::Exit: return "exit;";
    case JumpKind::JumpTT: return "jump title " + std::to_string(v & 0x7F) + ";";
    case JumpKind::JumpVtsTT: return "jump title " + std::to_string(v & 0x7F) + ";";
    case JumpKind::JumpVtsPtt:
        return "jump title " + std::to_string(v & 0x7F) + " chapter " + std::to_string((v >> 16) & 0x3FF) + ";";
    case JumpKind::JumpSS: return "jump " + menu_text(v, false) + ";";
    case JumpKind::CallSS: {
        const unsigned cell = (v >> 8) & 0xFF;
        // In a call, bits 8 to 15 are the cell to resume at, where a jump has its title set, so
        // they are masked off before menu_text(). 0x0583 gives "call menu entry root resume 5;".
        std::string target = ((v >> 6) & 3) == 2 ? menu_text(v & 0xCF, true) : menu_text(v, true);
        return "call " + target + (cell ? " resume " + std::to_string(cell) : "") + ";";
    }
    case JumpKind::None: break;
    }
    return "jump" + std::to_string(in.sub_operation) + " " + hex(v) + ";";
}

// Without a comparison the body is returned bare, so callers can wrap every command the same way.
std::string guarded(const Instruction& in, const std::string& body) {
    if (!in.has_compare()) return body;
    return "if (g" + std::to_string(in.compare_register & 0x0F) + " " + compare_text(in.compare) + " " +
           operand_text(in.compare_with) + ") { " + body + " }";
}

}  // namespace

std::string disassemble(const Instruction& in) {
    switch (in.group) {
    case CommandGroup::Nop: return "nop;";
    case CommandGroup::Special:
        switch (in.special()) {
        case SpecialKind::Goto: return guarded(in, "goto l" + std::to_string(in.bytes[7]) + ";");
        case SpecialKind::Break: return guarded(in, "break;");
        case SpecialKind::TemporaryParental: return guarded(in, "parental " + std::to_string(in.bytes[7] & 0x0F) + ";");
        default: return "nop;";
        }
    case CommandGroup::Link: return guarded(in, link_text(in));
    case CommandGroup::JumpCall: return guarded(in, jump_text(in));
    // decode_command() takes a link for a set command only when there is no comparison, so link
    // text here comes without a guard.
    case CommandGroup::SetSystem: return guarded(in, system_set_text(in) + (in.has_link ? " " + link_text(in) : ""));
    case CommandGroup::SetGeneral: return guarded(in, general_set_text(in) + (in.has_link ? " " + link_text(in) : ""));
    // The set runs unconditionally and comes before the test; only the link depends on it. In the
    // next group both are conditional, and in the last one the set is conditional while the link
    // is not.
    case CommandGroup::SetCompareLink: return general_set_text(in) + " " + guarded(in, link_text(in));
    case CommandGroup::CompareSetLink: return guarded(in, general_set_text(in) + " " + link_text(in));
    case CommandGroup::CompareSetAnyLink: return guarded(in, general_set_text(in)) + " " + link_text(in);
    }
    // Catches a group value outside the enumerators handled above, so that every path returns
    // text.
    return "nop;";
}

}  // namespace helmsman
