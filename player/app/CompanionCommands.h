#pragma once
// The command codes the companion program sends with its command message,
// and what each asks of the panel.
#include <optional>
#include <span>

#include "PlayerCommands.h"

namespace app {

struct CompanionCode {
    int code;
    CommandCall call;
};

// Every code that has an effect; any other code is ignored.
std::span<const CompanionCode> CompanionCodes();

// The command of `code`; none for a code not in the table.
std::optional<CommandCall> CompanionCommand(int code);

}  // namespace app
