#pragma once
// The engines' result codes the player answers with a message: which codes
// stop the medium, and the language text each one shows (none for a few
// that only stop it).
#include <cstdint>
#include <optional>

#include "ResourceIds.h"

namespace app {

struct EngineErrorAnswer {
    // The language text; nullopt: the medium is released without a box.
    std::optional<res::Id> text;
};

// nullopt for a code the player does not answer.
std::optional<EngineErrorAnswer> AnswerForEngineError(std::uint32_t code);

}  // namespace app
