#pragma once
// The engines' result codes the player answers with a message: which codes
// stop the medium, and the language text each one shows.
#include <cstdint>
#include <optional>

#include "ResourceIds.h"

namespace app {

// Where a code comes from: the answer of an operation the player called
// (which may only say "not now" or "not allowed"), or the code an engine
// reports after its message 2027 (always a failure of the play).
enum class EngineErrorSource { Operation, Notification };

struct EngineErrorAnswer {
    res::Id text;
    // The text holds "%1" for the code (the generic "cannot be played").
    bool with_code = false;
};

// nullopt for a code the player does not answer: 0, and from an operation
// a refusal that leaves the play as it was. Every other code releases the
// medium and shows a text: the family's own, or the generic one with the
// code.
std::optional<EngineErrorAnswer> AnswerForEngineError(std::uint32_t code,
                                                      EngineErrorSource source = EngineErrorSource::Operation);

}  // namespace app
