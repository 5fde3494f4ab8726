#pragma once
// Text of decoded commands for traces and test messages, in the statement
// syntax of dvdauthor ("g2 = g2 + 5;", "if (g1 != 2) { goto l4; }",
// "jump vmgm menu 1;"), one command a line.
#include <string>

#include "Instruction.h"

namespace helmsman {

std::string disassemble(const Instruction& in);

}  // namespace helmsman
