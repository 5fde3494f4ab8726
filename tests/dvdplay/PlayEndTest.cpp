// When a play is over, from what the session sees: polls of the navigator
// and ends of stream with the domain they were posted in.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "EndReasonPrint.h"
#include "PlayEnd.h"

namespace {

using dvdplay::EndReason;
using dvdplay::PlayEnd;

constexpr std::int32_t kTitle = dvdplay::kDomainTitle;
constexpr std::int32_t kMenu = dvdplay::kDomainManagerMenu;
constexpr std::int32_t kStopped = dvdplay::kDomainStopped;

// One thing the session sees.
struct Poll {
    std::uint64_t serial;  // 2024s posted before the poll read the navigator
    std::int32_t domain;
    std::uint32_t title;
    bool exited = false;
};
// The serial counts this end of stream itself, so the first one is 1, and a poll with serial 1
// read the navigator after it was posted.
struct Eos {
    std::uint64_t serial;
    std::int32_t domain;  // at the post
};
// An end of stream numbered no higher than this serial was posted before the press returned, so it
// still belongs to the menu even when it is taken later.
struct Press {
    std::uint64_t serial;  // 2024s posted when the press returned
    bool more_left = false;
};
using Step = std::variant<Poll, Eos, Press>;

struct Case {
    std::string name;
    bool buttons = false;  // the session has buttons to press
    std::vector<Step> steps;
    EndReason expected;
    std::size_t ends_at_step;  // the step after which the reason first shows (ignored for None)
};

// A step holds one alternative, so one branch runs. A press with more_left false also lets later
// ends of stream end the play.
void apply(PlayEnd& end, const Step& step) {
    if (const Poll* p = std::get_if<Poll>(&step)) end.polled(p->serial, p->domain, p->title, p->exited);
    if (const Eos* e = std::get_if<Eos>(&step)) end.end_of_stream({e->serial, e->domain});
    if (const Press* b = std::get_if<Press>(&step)) {
        end.pressed(b->serial);
        end.set_buttons_left(b->more_left);
    }
}

// Steps stand in the order the session learns of them, which can differ from the order of events;
// the serials settle it. Title 1 last polled at serial 0, then title 3, then drain 1: the drain
// came after title 1 was last seen, as 1 > 0, and ends the play. With title 1 polled again at
// serial 1, the same drain was posted while title 1 still ran, so the change to title 3 ends
// nothing.
TEST(PlayEnd, TellsATitlesEndFromItsCellJoinsAndFromWhatCameBefore) {
    const std::vector<Case> cases = {
        {"a cell join drains the splitter inside the title; the title's end after the post commands",
         false,
         {Poll{0, kTitle, 0}, Poll{0, kTitle, 1}, Eos{1, kTitle}, Poll{1, kTitle, 1}, Poll{1, kMenu, 0},
          Eos{2, kMenu}},
         EndReason::PlayedOut, 5},
        {"the navigator is seen in the menu only after the title's end was posted", false,
         {Poll{0, kTitle, 1}, Eos{1, kTitle}, Eos{2, kMenu}}, EndReason::PlayedOut, 2},
        {"first play drains its menu", false, {Poll{0, kMenu, 0}, Eos{1, kMenu}}, EndReason::PlayedOut, 1},
        {"an exit without any end of stream", false,
         {Poll{0, kTitle, 0}, Poll{0, kStopped, 0, true}}, EndReason::NavigatorExited, 1},
        {"the exit after the last cell's drain", false,
         {Poll{0, kTitle, 2}, Eos{1, kTitle}, Poll{1, kStopped, 0, true}}, EndReason::NavigatorExited, 2},
        {"the title stops on a disc it cannot read on", false,
         {Poll{0, kTitle, 1}, Poll{0, dvdplay::kDomainEnded, 1}}, EndReason::NavigatorExited, 1},
        {"a title that jumps on to another title: its end is the first drain after the change", false,
         {Poll{0, kTitle, 1}, Eos{1, kTitle}, Poll{1, kTitle, 1}, Poll{1, kTitle, 3}, Eos{2, kTitle}},
         EndReason::PlayedOut, 4},
        {"a drain posted after the last poll that found the first title ends it", false,
         {Poll{0, kTitle, 1}, Poll{1, kTitle, 3}, Eos{1, kTitle}}, EndReason::PlayedOut, 2},
        {"a drain posted before that poll was a join of the first title", false,
         {Poll{0, kTitle, 1}, Eos{1, kTitle}, Poll{1, kTitle, 1}, Poll{1, kTitle, 3}}, EndReason::None, 0},
        {"the menu drains while a button is still to be pressed", true,
         {Poll{0, kMenu, 0}, Eos{1, kMenu}, Poll{1, kMenu, 0}}, EndReason::None, 0},
        {"the menu's drain taken after the press belongs to the menu; the title then plays to its end", true,
         {Poll{0, kMenu, 0}, Press{1}, Eos{1, kMenu}, Poll{1, kTitle, 1}, Eos{2, kTitle}, Poll{2, kMenu, 0},
          Eos{3, kMenu}},
         EndReason::PlayedOut, 6},
        {"buttons left: no end of stream ends the play, the exit does", true,
         {Press{0, true}, Eos{1, kMenu}, Poll{1, kStopped, 0, true}}, EndReason::NavigatorExited, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayEnd end;
        // Set before the first step: with no buttons left, a menu's first drain already ends the
        // play, as the first play case shows.
        end.set_buttons_left(c.buttons);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            apply(end, c.steps[i]);
            // Steps count from 0, and ends_at_step is the last step of each case that ends. With
            // ends_at_step 5, the reason must still be None after step 4, and the check after the
            // loop sees it set by step 5. Cases expecting None are checked only after their last
            // step.
            if (c.expected != EndReason::None && i + 1 == c.ends_at_step) {
                EXPECT_EQ(end.reason(), EndReason::None) << "ended one step early, at step " << i;
            }
        }
        EXPECT_EQ(end.reason(), c.expected);
    }
}

}  // namespace
