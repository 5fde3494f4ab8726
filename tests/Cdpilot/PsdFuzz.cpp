// Arbitrary bytes as a play sequence descriptor (the first byte is the
// offset multiplier), walked by the step machine under a stream of user
// moves, item ends and clock advances taken from the same bytes. Nothing
// may read outside the descriptor, and the machine never asks to pump or
// start without a list of its own.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Clock.h"
#include "IVideoCdNavigator.h"
#include "ItemPlan.h"
#include "PlaySequencer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cdpilot;
    if (size < 2) return 0;
    platform::ScopedDrivenClock clock(1000);
    std::vector<std::uint8_t> descriptor(data + 1, data + size);
    PsdContext ctx(descriptor, static_cast<std::uint8_t>(data[0] | 1), std::vector<std::uint8_t>(data, data + size));
    PlaySequencer seq(ctx);
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint8_t op = data[i % size];
        switch (op % 8) {
        case 0: ctx.go_previous(); seq.restart(); break;
        case 1: ctx.go_next(); seq.restart(); break;
        case 2: ctx.go_return(); seq.restart(); break;
        case 3: ctx.go_default(); seq.restart(); break;
        case 4: ctx.select_number(op >> 3); seq.restart(); break;
        case 5: ctx.select_at(static_cast<std::uint16_t>(op * 7), static_cast<std::uint16_t>(op * 3)); seq.restart(); break;
        case 6: seq.item_ended(); break;
        default: platform::advance_clock(std::uint64_t{op} * 100); break;
        }
        const StepAnswer answer = seq.step();
        if (answer != StepAnswer::Nothing && !ctx.play_list() && !ctx.selection_list()) std::abort();
        const ItemPlan plan = plan_item(ctx, seq.item(), ctx.playing_time());
        if (plan.end < plan.start) std::abort();
        if (seq.state() == StepState::Idle && seq.rest_ms() != platform::kInfinite) std::abort();
    }
    return 0;
}
