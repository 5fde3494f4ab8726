#pragma once
// Runs one decoded command against the register file. The evaluator knows
// nothing of discs, chains or the engine: register effects happen here, and
// everything else (links, jumps, Goto, the parental warning, stream changes
// that the engine must hear of) comes back in an Outcome for the sequencer.
#include <cstdint>
#include <random>

#include "Instruction.h"
#include "Registers.h"

namespace helmsman {

enum class CommandAction : std::uint8_t { None, Goto, Break, ParentalWarning, Link, Jump };

struct Outcome {
    bool executed = false;  // false only for no-operation commands
    CommandAction action = CommandAction::None;
    LinkKind link = LinkKind::None;
    std::uint16_t link_operand = 0;
    JumpKind jump = JumpKind::None;
    std::uint32_t jump_operand = 0;
    std::uint8_t goto_line = 0;  // 1-based line of the current list
    // Register changes the caller must pass on.
    bool nav_timer_started = false;  // SetNVTMR: start the timer with SPRM9 seconds
    bool audio_changed = false;      // SetSTN wrote SPRM1
    bool subpicture_changed = false; // SetSTN wrote SPRM2
    bool angle_changed = false;      // SetSTN wrote SPRM3
    bool stream62 = false;           // meaningful when subpicture_changed
};

bool compare_values(CompareOp op, std::uint16_t first, std::uint16_t second);

class Evaluator {
public:
    explicit Evaluator(std::uint32_t seed = std::random_device{}()) : m_random(seed) {}
    Outcome execute(const Instruction& in, Registers& regs);
    // A value 1..range (range > 0).
    unsigned random_value(unsigned range) { return static_cast<unsigned>(m_random() % range) + 1; }

private:
    bool test(const Instruction& in, const Registers& regs) const;
    void set_general(const Instruction& in, Registers& regs);
    void set_system(const Instruction& in, Registers& regs, Outcome& out);

    std::minstd_rand m_random;
};

}  // namespace helmsman
