#pragma once
// One navigation command, decoded once from its eight stored bytes. The
// decoder only names the fields; the Evaluator gives them meaning.
#include <array>
#include <cstdint>

namespace helmsman {

enum class CommandGroup : std::uint8_t {
    Nop,                // type 0 sub-operation 0, type 7
    Special,            // type 0: Goto, Break, temporary parental level
    Link,               // type 1, b0 bit 4 clear
    JumpCall,           // type 1, b0 bit 4 set
    SetSystem,          // type 2, then a link when it has no compare and a sub-operation
    SetGeneral,         // type 3, the same
    SetCompareLink,     // type 4: set, compare, link when true
    CompareSetLink,     // type 5: compare, then set and link when true
    CompareSetAnyLink,  // type 6: compare, set when true, link always
};

enum class CompareOp : std::uint8_t { None = 0, And, Eq, Ne, Ge, Gt, Le, Lt };
enum class SetOp : std::uint8_t { None = 0, Mov, Swp, Add, Sub, Mul, Div, Mod, Rnd, And, Or, Xor };

// Sub-operations of the link group (b1 low 4 bits).
enum class LinkKind : std::uint8_t { None = 0, Instruction = 1, ProgramChain = 4, PartOfTitle = 5, Program = 6, Cell = 7 };
// Values of L's low 8 bits for LinkKind::Instruction.
enum class LinkInstruction : std::uint8_t {
    TopCell = 1, NextCell = 2, PrevCell = 3, TopProgram = 5, NextProgram = 6, PrevProgram = 7,
    TopChain = 9, NextChain = 10, PrevChain = 11, GoUpChain = 12, TailChain = 13, Resume = 16,
};
enum class JumpKind : std::uint8_t { None = 0, Exit = 1, JumpTT = 2, JumpVtsTT = 3, JumpVtsPtt = 5, JumpSS = 6, CallSS = 8 };
enum class SpecialKind : std::uint8_t { None = 0, Goto = 1, Break = 2, TemporaryParental = 3 };

// A 16-bit operand that is either immediate or read through a register
// operand byte (Registers::read_operand).
struct Operand {
    bool immediate = true;
    std::uint16_t value = 0;  // the immediate, or the operand byte
};

struct Instruction {
    std::array<std::uint8_t, 8> bytes{};
    std::uint8_t type = 0;
    CommandGroup group = CommandGroup::Nop;

    // Compare: general register `compare_register` against `compare_with`.
    CompareOp compare = CompareOp::None;
    std::uint8_t compare_register = 0;
    Operand compare_with;

    // Set: general register (types 3-6) or the system set operator (type 2).
    std::uint8_t set_operator = 0;  // b0 low 4 bits
    std::uint8_t set_register = 0;
    Operand set_source;

    std::uint8_t sub_operation = 0;  // b1 low 4 bits (types 0-3)
    bool has_link = false;            // a link follows (link group, set then link, types 4-6)
    LinkKind link = LinkKind::None;
    std::uint16_t link_operand = 0;   // L = b6-b7
    std::uint32_t jump_operand = 0;   // V = b2..b5

    // Bits that no decoded field claims; non-zero marks a command that our
    // decoder may read differently from its author.
    std::array<std::uint8_t, 8> unclaimed{};

    bool has_compare() const { return compare != CompareOp::None; }
    SpecialKind special() const { return static_cast<SpecialKind>(sub_operation); }
    JumpKind jump() const { return static_cast<JumpKind>(sub_operation); }
    SetOp general_set() const { return static_cast<SetOp>(set_operator); }
};

// Decodes the stored bytes; every 8-byte pattern decodes to something.
Instruction decode_command(const std::array<std::uint8_t, 8>& bytes);

}  // namespace helmsman
