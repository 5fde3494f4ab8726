// Field positions of the eight command types. Multi-byte operands are
// big-endian; a 16-bit operand read through a register names the register
// in its low byte.
#include "Instruction.h"

namespace helmsman {
namespace {

// Hands out fields and records which bits were asked for, so that bits no field uses can be
// reported afterwards. It refers to the caller's bytes, which must outlive it.
class Reader {
public:
    explicit Reader(const std::array<std::uint8_t, 8>& b) : m_bytes(b) {}
    std::uint8_t byte(unsigned i, std::uint8_t mask = 0xFF) {
        // Masks add up, so a byte may be read in parts or more than once.
        m_claimed[i] |= mask;
        return m_bytes[i] & mask;
    }
    std::uint16_t word(unsigned i) { return static_cast<std::uint16_t>((byte(i) << 8) | byte(i + 1)); }
    std::uint32_t dword(unsigned i) {
        return (static_cast<std::uint32_t>(word(i)) << 16) | word(i + 2);
    }
    // A 16-bit field at i (immediate) or its low byte (register operand).
    Operand operand16(unsigned i, bool immediate) {
        // The register form claims only the low byte; a non-zero high byte then shows up as
        // unclaimed.
        return immediate ? Operand{true, word(i)} : Operand{false, byte(i + 1)};
    }
    Operand operand8(unsigned i, bool immediate) { return Operand{immediate, byte(i)}; }
    std::array<std::uint8_t, 8> unclaimed() const {
        std::array<std::uint8_t, 8> out{};
        for (unsigned i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(m_bytes[i] & ~m_claimed[i]);
        return out;
    }

private:
    const std::array<std::uint8_t, 8>& m_bytes;
    std::array<std::uint8_t, 8> m_claimed{};
};

}  // namespace

// Byte 0 holds the type in its top three bits, the immediate flag in bit 4 and the set operator
// below: 0x71 is type 3, immediate, operator 1. The type then decides where the other operands
// lie.
Instruction decode_command(const std::array<std::uint8_t, 8>& bytes) {
    Instruction in;
    in.bytes = bytes;
    Reader r(bytes);
    in.type = r.byte(0, 0xE0) >> 5;
    const bool direct = r.byte(0, 0x10) != 0;
    in.set_operator = r.byte(0, 0x0F);
    // Byte 1 is read past the Reader here, so its bits count as claimed only when the type's case
    // uses them.
    const bool direct_compare = (bytes[1] & 0x80) != 0;
    const auto compare_op = static_cast<CompareOp>((bytes[1] >> 4) & 7);
    in.sub_operation = bytes[1] & 0x0F;

    auto take_compare = [&](unsigned reg_byte, bool wide, unsigned value_at) {
        r.byte(1, 0xF0);
        in.compare = compare_op;
        // Without a comparison, types 0 to 3 leave the compare fields unread and so unclaimed.
        // Types 4 to 6 read them regardless, as their layout reserves the place.
        if (compare_op == CompareOp::None && in.type < 4) return;
        in.compare_register = r.byte(reg_byte, 0x0F);
        in.compare_with = wide ? r.operand16(value_at, direct_compare) : r.operand8(value_at, direct_compare);
    };
    auto take_link = [&](LinkKind kind) {
        in.has_link = true;
        in.link = kind;
        in.link_operand = r.word(6);
    };

    switch (in.type) {
    case 0:
        r.byte(1, 0x0F);
        if (in.sub_operation == 0) break;
        in.group = CommandGroup::Special;
        take_compare(3, true, 4);
        if (in.special() == SpecialKind::Goto) r.byte(7);
        if (in.special() == SpecialKind::TemporaryParental) r.byte(7, 0x0F);
        break;
    case 1:
        r.byte(1, 0x0F);
        if (!direct) {
            in.group = CommandGroup::Link;
            take_compare(3, true, 4);
            take_link(static_cast<LinkKind>(in.sub_operation));
        } else {
            in.group = CommandGroup::JumpCall;
            // The jump operand fills bytes 2 to 5, which leaves bytes 6 and 7 for the comparison.
            take_compare(6, false, 7);
            in.jump_operand = r.dword(2);
        }
        break;
    case 2:
        r.byte(1, 0x0F);
        in.group = CommandGroup::SetSystem;
        take_compare(6, false, 7);
        in.jump_operand = r.dword(2);  // the set operands, V = b2..b5
        // Comparison and link share bytes 6 and 7, so a link is taken only when there is no
        // comparison.
        if (!in.has_compare() && in.sub_operation != 0) take_link(static_cast<LinkKind>(in.sub_operation));
        break;
    case 3:
        r.byte(1, 0x0F);
        in.group = CommandGroup::SetGeneral;
        take_compare(2, true, 6);
        in.set_register = r.byte(3, 0x0F);
        in.set_source = r.operand16(4, direct);
        if (!in.has_compare() && in.sub_operation != 0) take_link(static_cast<LinkKind>(in.sub_operation));
        break;
    case 4:
        in.group = CommandGroup::SetCompareLink;
        in.set_register = r.byte(1, 0x0F);
        in.set_source = r.operand16(2, direct);
        // The register being set is also the one compared: both come from the low half of byte 1.
        take_compare(1, true, 4);
        take_link(LinkKind::Instruction);
        break;
    case 5:
    case 6:
        in.group = in.type == 5 ? CommandGroup::CompareSetLink : CommandGroup::CompareSetAnyLink;
        in.set_register = r.byte(1, 0x0F);
        // An immediate source takes bytes 2 and 3 and pushes the comparison to bytes 4 and 5 with
        // an 8-bit operand. A register source needs byte 2 only, leaving room for a 16-bit operand
        // in bytes 4 and 5.
        in.set_source = direct ? r.operand16(2, true) : r.operand8(2, false);
        if (direct)
            take_compare(4, false, 5);
        else
            take_compare(3, true, 4);
        take_link(LinkKind::Instruction);
        break;
    default:
        in.group = CommandGroup::Nop;
        break;
    }
    // In these types the low half of byte 1 is the set register, not a sub-operation.
    if (in.type >= 4 && in.type <= 6) in.sub_operation = 0;
    // Must follow the switch, once every field has been claimed.
    in.unclaimed = r.unclaimed();
    return in;
}

}  // namespace helmsman
