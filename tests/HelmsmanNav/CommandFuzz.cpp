// Arbitrary bytes as a command list of 8-byte commands: every command is
// decoded, disassembled and executed against one register file, Gotos are
// followed under the step cap, and the registers the disc may not write
// must keep their values.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Disassembler.h"
#include "Evaluator.h"
#include "Sequencer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace helmsman;
    std::vector<std::array<std::uint8_t, 8>> list(size / 8);
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t b = 0; b < 8; ++b) list[i][b] = data[i * 8 + b];
    Registers regs;
    Evaluator eval(1);
    unsigned line = 1, steps = 0;
    while (line >= 1 && line <= list.size() && ++steps <= kCommandStepCap) {
        const Instruction in = decode_command(list[line - 1]);
        (void)disassemble(in);
        const Outcome out = eval.execute(in, regs);
        if (out.action == CommandAction::Goto) {
            line = out.goto_line;
            continue;
        }
        if (out.action == CommandAction::Break) break;
        ++line;
    }
    if (regs[SystemRegister::ParentalLevel] != 8 || regs[SystemRegister::ParentalCountry] != two_letters('U', 'S'))
        std::abort();
    return 0;
}
