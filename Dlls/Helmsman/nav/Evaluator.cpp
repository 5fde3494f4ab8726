/*
 * Executes one decoded command: it tests the compare, changes registers and returns what is left
 * to do as an Outcome. The command's group decides the order of test, set and link, which is what
 * sets the compound groups apart. The setters write straight into the caller's registers, so a
 * test that follows a set sees the new values. Links and jumps are only reported here, not
 * followed.
 */
#include "Evaluator.h"

namespace helmsman {
namespace {

std::uint16_t value_of(const Operand& op, const Registers& regs) {
    return op.immediate ? op.value : regs.read_operand(static_cast<std::uint8_t>(op.value));
}

// The high byte comes first: bytes 0x12 and 0x34 give 0x1234. The index may be 6 at most, as the
// byte after it is read too.
std::uint16_t word_at(const Instruction& in, unsigned i) {
    return static_cast<std::uint16_t>((in.bytes[i] << 8) | in.bytes[i + 1]);
}

}  // namespace

bool compare_values(CompareOp op, std::uint16_t a, std::uint16_t b) {
    switch (op) {
    // And is a bit test, not a logical one: 6 against 1 is false although both are non-zero.
    case CompareOp::And: return (a & b) != 0;
    case CompareOp::Eq: return a == b;
    case CompareOp::Ne: return a != b;
    case CompareOp::Ge: return a >= b;
    case CompareOp::Gt: return a > b;
    case CompareOp::Le: return a <= b;
    case CompareOp::Lt: return a < b;
    case CompareOp::None: break;
    }
    return true;  // no compare: the command runs unconditionally
}

// Compare operator 0 means no compare in every type: in the set-and-link
// types 4-6 the set and the link then run as for a true compare.
bool Evaluator::test(const Instruction& in, const Registers& regs) const {
    if (!in.has_compare()) return true;
    return compare_values(in.compare, regs.gprm[in.compare_register & 0x0F], value_of(in.compare_with, regs));
}

void Evaluator::set_general(const Instruction& in, Registers& regs) {
    const unsigned d = in.set_register & 0x0F;
    std::uint16_t& dest = regs.gprm[d];
    // The source is read before the destination changes, so a command that names the same register
    // twice works with its old value.
    const std::uint16_t s = value_of(in.set_source, regs);
    const SetOp op = in.general_set();
    if (op == SetOp::Mov) {
        dest = s;
        return;
    }
    // Mov has already returned, so a register in counter mode can still be loaded.
    if (regs.counter[d]) return;  // counter mode protects from arithmetic
    switch (op) {
    case SetOp::Swp: {
        // Exchanges with general registers only, so that no disc command can
        // write a system register (the parental setting among them).
        if (in.set_source.immediate) return;
        const unsigned other = in.set_source.value & 0x1F;
        if (other >= 16) return;
        std::swap(dest, regs.gprm[other]);
        return;
    }
    // Results wrap at 16 bits: 65535 + 2 gives 1, and 3 - 5 gives 65534.
    case SetOp::Add: dest = static_cast<std::uint16_t>(dest + s); return;
    case SetOp::Sub: dest = static_cast<std::uint16_t>(dest - s); return;
    // Both promote to int, whose product of two large values overflows:
    // multiply unsigned and keep the low 16 bits.
    case SetOp::Mul: dest = static_cast<std::uint16_t>(unsigned{dest} * s); return;
    // A zero divisor, or a zero range for Rnd, leaves the destination as it was.
    case SetOp::Div: if (s) dest = static_cast<std::uint16_t>(dest / s); return;
    case SetOp::Mod: if (s) dest = static_cast<std::uint16_t>(dest % s); return;
    case SetOp::Rnd: if (s) dest = static_cast<std::uint16_t>(random_value(s)); return;
    case SetOp::And: dest &= s; return;
    case SetOp::Or: dest |= s; return;
    case SetOp::Xor: dest ^= s; return;
    default: return;
    }
}

void Evaluator::set_system(const Instruction& in, Registers& regs, Outcome& out) {
    const bool direct = (in.bytes[0] & 0x10) != 0;
    const auto& b = in.bytes;
    auto reg = [&](std::uint8_t byte) { return regs.gprm[byte & 0x0F]; };
    switch (in.set_operator) {
    case 1: {  // SetSTN
        // The top bit of each of the three bytes says whether its stream is set at all. A direct
        // 0x82 puts 2 in the low four bits of the audio register and keeps the bits above them.
        if (b[3] & 0x80) {
            const unsigned v = direct ? b[3] : reg(b[3]);
            regs[SystemRegister::AudioStream] = static_cast<std::uint16_t>((regs[SystemRegister::AudioStream] & ~0x0Fu) | (v & 0x0F));
            out.audio_changed = true;
        }
        if (b[4] & 0x80) {
            // Seven bits are kept here, but the stream number is the low six: 0xFE stores 0x7E,
            // and its low six bits are 62, which sets stream62.
            const unsigned v = (direct ? b[4] : reg(b[4])) & 0x7F;
            auto& sp = regs[SystemRegister::SubpictureStream];
            sp = static_cast<std::uint16_t>((sp & ~0x7Fu) | v);
            out.subpicture_changed = true;
            out.stream62 = (v & 0x3F) == 62;
        }
        if (b[5] & 0x80) {
            const unsigned v = direct ? b[5] : reg(b[5]);
            regs[SystemRegister::Angle] = static_cast<std::uint16_t>((regs[SystemRegister::Angle] & ~0x0Fu) | (v & 0x0F));
            out.angle_changed = true;
        }
        return;
    }
    case 2:  // SetNVTMR
        regs[SystemRegister::NavTimer] = direct ? word_at(in, 2) : reg(b[3]);
        regs[SystemRegister::NavTimerChain] = word_at(in, 4) & 0x7FFF;
        out.nav_timer_started = true;
        return;
    case 3:  // SetGPRMMD
        // The value is stored whatever mode the register was in; the top bit of the same byte then
        // switches counter mode on or off.
        regs.gprm[b[5] & 0x0F] = direct ? word_at(in, 2) : reg(b[3]);
        regs.counter[b[5] & 0x0F] = (b[5] & 0x80) ? 1 : 0;
        return;
    case 4:  // SetAMXMD
        regs[SystemRegister::KaraokeMix] = direct ? (word_at(in, 4) & 0x1C1C) : reg(b[5]);
        return;
    case 6: {  // SetHL_BTNN
        // The button number sits in the top six bits: 0x0C00 shifted down by 10 is button 3,
        // stored again as 3072. Numbers outside 1 to 36 become 1, so the register holds a button
        // in that range afterwards.
        unsigned button = direct ? ((word_at(in, 4) >> 10) & 0x3F) : (reg(b[5]) >> 10);
        if (button == 0 || button > 36) button = 1;
        regs[SystemRegister::Button] = static_cast<std::uint16_t>(button * 1024);
        return;
    }
    default:
        return;
    }
}

Outcome Evaluator::execute(const Instruction& in, Registers& regs) {
    Outcome out;
    // This tells the command's group, not its success: a command whose compare fails still counts
    // as executed.
    out.executed = in.group != CommandGroup::Nop;
    auto link = [&] {
        out.action = CommandAction::Link;
        out.link = in.link;
        out.link_operand = in.link_operand;
    };
    switch (in.group) {
    case CommandGroup::Nop:
        break;
    case CommandGroup::Special:
        if (!test(in, regs)) break;
        switch (in.special()) {
        case SpecialKind::Goto:
            out.action = CommandAction::Goto;
            out.goto_line = in.bytes[7];
            break;
        case SpecialKind::Break: out.action = CommandAction::Break; break;
        case SpecialKind::TemporaryParental: out.action = CommandAction::ParentalWarning; break;
        default: break;
        }
        break;
    case CommandGroup::Link:
        if (test(in, regs)) link();
        break;
    case CommandGroup::JumpCall:
        if (!test(in, regs)) break;
        out.action = CommandAction::Jump;
        out.jump = in.jump();
        out.jump_operand = in.jump_operand;
        // The three title jumps cancel a running navigation timer in the registers; the other
        // jumps leave both registers alone.
        if (out.jump == JumpKind::JumpTT || out.jump == JumpKind::JumpVtsTT || out.jump == JumpKind::JumpVtsPtt) {
            regs[SystemRegister::NavTimer] = 0;
            regs[SystemRegister::NavTimerChain] = 0;
        }
        break;
    case CommandGroup::SetSystem:
        if (!test(in, regs)) break;
        set_system(in, regs, out);
        if (in.has_link) link();
        break;
    case CommandGroup::SetGeneral:
        if (!test(in, regs)) break;
        set_general(in, regs);
        if (in.has_link) link();
        break;
    case CommandGroup::SetCompareLink:
        // The set comes first, so the compare can see its result: with g1 at 4, adding 1 and then
        // testing g1 == 5 takes the link.
        set_general(in, regs);
        if (test(in, regs)) link();
        break;
    case CommandGroup::CompareSetLink:
        // Here the compare sees the register before the set: with g1 at 4, a test for 5 fails, and
        // neither the addition nor the link happens.
        if (!test(in, regs)) break;
        set_general(in, regs);
        link();
        break;
    case CommandGroup::CompareSetAnyLink:
        if (test(in, regs)) set_general(in, regs);
        link();
        break;
    }
    return out;
}

}  // namespace helmsman
