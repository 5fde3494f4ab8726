// The command decoder, evaluator and disassembler: operator semantics, the
// register file, and every command list of an authored disc read back
// against dvdunauthor's text of the same disc.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "DiscFolder.h"
#include "Disassembler.h"
#include "Evaluator.h"
#include "Instruction.h"
#include "TestSupport.h"

namespace helmsman {
namespace {

// Bytes left out of the list stay zero, and a list may hold at most eight. The elements are int so
// that cases can compute them, such as c.b >> 8, and only the low byte of each is kept.
Instruction cmd(std::initializer_list<int> b) {
    std::array<std::uint8_t, 8> bytes{};
    std::size_t i = 0;
    for (int v : b) bytes[i++] = static_cast<std::uint8_t>(v);
    return decode_command(bytes);
}

// The language and country defaults are two ASCII letters, high byte first: 0x656E is "en" and
// 0x5553 is "US". The button register holds the button number times 1024, so 1024 means button 1.
TEST(Registers, DefaultsAndOperandBytes) {
    Registers r;
    EXPECT_EQ(r[SystemRegister::MenuLanguage], 0x656E);
    EXPECT_EQ(r[SystemRegister::SubpictureStream], 0x40);
    EXPECT_EQ(r[SystemRegister::Angle], 1);
    EXPECT_EQ(r[SystemRegister::Button], 1024);
    EXPECT_EQ(r[SystemRegister::ParentalCountry], 0x5553);
    EXPECT_EQ(r[SystemRegister::ParentalLevel], 8);
    // Three distinct values, so that an operand resolved to the wrong register gives a wrong
    // number and not a chance match.
    r.sprm[5] = 55;
    r.sprm[2] = 22;
    r.gprm[3] = 33;
    EXPECT_EQ(r.read_operand(0x85), 55);  // system register 5
    // There are sixteen general registers, so 0x12 = 18 lands on 18 - 16 = 2 in the system
    // registers even though bit 7 is clear.
    EXPECT_EQ(r.read_operand(0x12), 22);  // general 18 runs on into system register 2
    EXPECT_EQ(r.read_operand(0x03), 33);
    EXPECT_EQ(r.read_operand(0x9F), 0);   // no system register 31
}

// One set command run on general register 0: its value and counter flag beforehand, and the value
// it must hold afterwards.
struct SetCase {
    const char* name;
    std::initializer_list<int> bytes;
    std::uint16_t before;
    bool counter;
    std::uint16_t after;
};

// Results keep 16 bits: 0x1234 * 0x100 = 0x123400 leaves 0x3400, and 0xFFFF * 0xFFFF = 0xFFFE0001
// leaves 1. Division, remainder and random by zero, an unknown operator and a swap with an
// immediate leave the register as it was. In counter mode mov still writes, while add does not.
TEST(Evaluator, GeneralRegisterSets) {
    // Type 3 immediate sets of GPRM0 with source b4-b5.
    const SetCase cases[] = {
        {"mov", {0x71, 0x00, 0x00, 0x00, 0x00, 0x05, 0, 0}, 9, false, 5},
        {"mov into counter", {0x71, 0x00, 0x00, 0x00, 0x00, 0x05, 0, 0}, 9, true, 5},
        {"add wraps", {0x73, 0x00, 0x00, 0x00, 0x00, 0x01, 0, 0}, 0xFFFF, false, 0},
        {"add into counter skipped", {0x73, 0x00, 0x00, 0x00, 0x00, 0x01, 0, 0}, 7, true, 7},
        {"sub wraps", {0x74, 0x00, 0x00, 0x00, 0x00, 0x02, 0, 0}, 1, false, 0xFFFF},
        {"mul", {0x75, 0x00, 0x00, 0x00, 0x00, 0x03, 0, 0}, 7, false, 21},
        {"mul keeps the low 16 bits", {0x75, 0x00, 0x00, 0x00, 0x01, 0x00, 0, 0}, 0x1234, false, 0x3400},
        {"mul of the largest values wraps", {0x75, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0, 0}, 0xFFFF, false, 0x0001},
        {"div", {0x76, 0x00, 0x00, 0x00, 0x00, 0x03, 0, 0}, 22, false, 7},
        {"div by zero", {0x76, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0}, 22, false, 22},
        {"mod", {0x77, 0x00, 0x00, 0x00, 0x00, 0x05, 0, 0}, 22, false, 2},
        {"mod by zero", {0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0}, 22, false, 22},
        {"rnd of zero", {0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0}, 22, false, 22},
        {"and", {0x79, 0x00, 0x00, 0x00, 0x00, 0x0C, 0, 0}, 0x0A, false, 0x08},
        {"or", {0x7A, 0x00, 0x00, 0x00, 0x00, 0x05, 0, 0}, 0x0A, false, 0x0F},
        {"xor", {0x7B, 0x00, 0x00, 0x00, 0x00, 0x0F, 0, 0}, 0x0A, false, 0x05},
        {"unknown operator", {0x7C, 0x00, 0x00, 0x00, 0x00, 0x0F, 0, 0}, 0x0A, false, 0x0A},
        {"swp immediate", {0x72, 0x00, 0x00, 0x00, 0x00, 0x03, 0, 0}, 0x0A, false, 0x0A},
    };
    // Each case gets its own register file and evaluator, so neither a value nor a counter flag
    // carries over to the next.
    for (const auto& c : cases) {
        Registers r;
        Evaluator e(1);
        r.gprm[0] = c.before;
        r.counter[0] = c.counter;
        const Instruction in = cmd(c.bytes);
        const Outcome out = e.execute(in, r);
        // A set that changes nothing, such as a division by zero, still counts as executed. Only
        // true no-operations report otherwise, as LinksJumpsAndSpecials checks.
        EXPECT_TRUE(out.executed) << c.name;
        EXPECT_EQ(r.gprm[0], c.after) << c.name << ": " << disassemble(in);
    }
}

TEST(Evaluator, RandomCoversOneToSource) {
    Registers r;
    Evaluator e(7);
    std::set<int> seen;
    // The source is the immediate 6, so the register that each draw overwrites does not affect the
    // range of the next.
    const Instruction in = cmd({0x78, 0x00, 0x00, 0x00, 0x00, 0x06, 0, 0});
    for (int i = 0; i < 600; ++i) {
        e.execute(in, r);
        seen.insert(r.gprm[0]);
    }
    // Comparing whole sets checks both ends at once: a 0 or a 7 would add an element, and a value
    // never drawn would be missing. With 600 draws from six values, an even generator practically
    // never misses one.
    EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST(Evaluator, SwapReachesGeneralRegistersOnly) {
    Registers r;
    Evaluator e(1);
    r.gprm[1] = 10;
    r.gprm[3] = 30;
    // An ordinary operand read of 0x83 would give system register 3. The swap takes only the low
    // bits and so exchanges general registers 1 and 3.
    e.execute(cmd({0x62, 0x00, 0x00, 0x01, 0x00, 0x83, 0, 0}), r);  // swp g1, operand 0x83: bit 7 ignored
    EXPECT_EQ(r.gprm[1], 30);
    EXPECT_EQ(r.gprm[3], 10);
    // Operand 0x1D would reach system register 13 (the parental level):
    // nothing changes.
    r[SystemRegister::ParentalLevel] = 4;
    // 0x1D is 29, and 29 - 16 = 13. Reading may run on into the system registers, but a swap also
    // writes its source, so it must be dropped whole: general register 1 keeps its 30 as well.
    e.execute(cmd({0x62, 0x00, 0x00, 0x01, 0x00, 0x1D, 0, 0}), r);
    EXPECT_EQ(r[SystemRegister::ParentalLevel], 4);
    EXPECT_EQ(r.gprm[1], 30);
}

// Operator 1 is a bit test: 6 & 2 is nonzero and passes, 4 & 2 is zero and fails. Operators 2 to 7
// are eq, ne, ge, gt, le and lt. As a signed number 0xFFFF would be -1 and fail the last case.
TEST(Evaluator, ComparesAllOperators) {
    struct Case { int op; std::uint16_t a, b; bool taken; };
    const Case cases[] = {
        {1, 6, 2, true}, {1, 4, 2, false}, {2, 5, 5, true}, {2, 5, 6, false}, {3, 5, 6, true}, {3, 5, 5, false},
        {4, 5, 5, true}, {4, 4, 5, false}, {5, 6, 5, true}, {5, 5, 5, false}, {6, 5, 5, true}, {6, 6, 5, false},
        {7, 4, 5, true}, {7, 5, 5, false}, {5, 0xFFFF, 1, true},  // unsigned
    };
    for (const auto& c : cases) {
        Registers r;
        Evaluator e(1);
        r.gprm[2] = c.a;
        // Type 3, immediate compare of GPRM2 with b6-b7, then mov 1 into GPRM4.
        const Instruction in = cmd({0x71, 0x80 | (c.op << 4), 0x02, 0x04, 0x00, 0x01, c.b >> 8, c.b & 0xFF});
        // In byte 1, bit 7 makes the compare immediate and the bits below it hold the operator, so
        // gt (5) gives 0xD0. The compared value is split into high and low byte.
        e.execute(in, r);
        // GPRM4 starts at 0 in the new register file, so a 1 there shows that the compare let the
        // mov run.
        EXPECT_EQ(r.gprm[4], c.taken ? 1 : 0) << disassemble(in) << " with g2=" << c.a;
    }
}

TEST(Evaluator, LinksJumpsAndSpecials) {
    Registers r;
    Evaluator e(1);
    // Type 4: mov 5 into GPRM7, compare equal with 5, LinkTopC.
    Outcome out = e.execute(cmd({0x91, 0xA7, 0x00, 0x05, 0x00, 0x05, 0x00, 0x01}), r);
    // The set has to come before the compare: register 7 does not hold 5 until the mov has run, so
    // comparing first would not take the link.
    EXPECT_EQ(r.gprm[7], 5);
    EXPECT_EQ(out.action, CommandAction::Link);
    EXPECT_EQ(out.link, LinkKind::Instruction);
    EXPECT_EQ(out.link_operand & 0xFF, 1);

    // JumpTT stops the navigation timer.
    r[SystemRegister::NavTimer] = 30;
    r[SystemRegister::NavTimerChain] = 2;
    out = e.execute(cmd({0x30, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00}), r);
    EXPECT_EQ(out.action, CommandAction::Jump);
    EXPECT_EQ(out.jump, JumpKind::JumpTT);
    EXPECT_EQ(out.jump_operand & 0x7F, 3u);
    EXPECT_EQ(r[SystemRegister::NavTimer], 0);
    EXPECT_EQ(r[SystemRegister::NavTimerChain], 0);

    // No-operations report zero.
    EXPECT_FALSE(e.execute(cmd({0x00, 0x00, 0, 0, 0, 0, 0, 0}), r).executed);
    EXPECT_FALSE(e.execute(cmd({0xE0, 0x01, 0, 0, 0, 0, 0, 1}), r).executed);

    // Byte 1 selects the special command and the last byte holds the line. Lines count from 1, so
    // 4 is the fourth command of the list.
    out = e.execute(cmd({0x00, 0x01, 0, 0, 0, 0, 0, 4}), r);
    EXPECT_EQ(out.action, CommandAction::Goto);
    EXPECT_EQ(out.goto_line, 4);
    EXPECT_EQ(e.execute(cmd({0x00, 0x02, 0, 0, 0, 0, 0, 0}), r).action, CommandAction::Break);
    EXPECT_EQ(e.execute(cmd({0x00, 0x03, 0, 0, 0, 0, 0, 5}), r).action, CommandAction::ParentalWarning);
}

TEST(Evaluator, SystemSets) {
    Registers r;
    Evaluator e(1);
    // SetHL_BTNN immediate 0 and 40 both highlight button 1.
    for (int button : {0, 40}) {
        // Starting from button 5 shows that the command did write: had it been ignored, the
        // register would still hold 5120.
        r[SystemRegister::Button] = 5 * 1024;
        // The button number sits in the upper six bits of byte 4, so 40 becomes 0xA0. An
        // out-of-range number falls back to button 1, not to the nearest valid one.
        e.execute(cmd({0x56, 0x00, 0, 0, (button << 2) & 0xFF, 0, 0, 0}), r);
        EXPECT_EQ(r[SystemRegister::Button], 1024) << button;
    }
    // SetSTN: audio 2, subpicture 62 shown, angle 3.
    Outcome out = e.execute(cmd({0x51, 0x00, 0x00, 0x82, 0x80 | 0x40 | 62, 0x83, 0, 0}), r);
    EXPECT_EQ(r[SystemRegister::AudioStream], 2);
    EXPECT_EQ(r[SystemRegister::SubpictureStream], 0x40 | 62);
    EXPECT_EQ(r[SystemRegister::Angle], 3);
    EXPECT_TRUE(out.stream62);
    // SetNVTMR: 10 s, chain 3.
    out = e.execute(cmd({0x52, 0x00, 0x00, 0x0A, 0x80, 0x03, 0, 0}), r);
    EXPECT_TRUE(out.nav_timer_started);
    EXPECT_EQ(r[SystemRegister::NavTimer], 10);
    EXPECT_EQ(r[SystemRegister::NavTimerChain], 3);
    // SetGPRMMD: GPRM2 = 9 in counter mode.
    e.execute(cmd({0x53, 0x00, 0x00, 0x09, 0x00, 0x82, 0, 0}), r);
    EXPECT_EQ(r.gprm[2], 9);
    EXPECT_EQ(r.counter[2], 1);
    // Nothing writes the parental registers.
    for (int op = 0; op < 16; ++op) e.execute(cmd({0x50 | op, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), r);
    EXPECT_EQ(r[SystemRegister::ParentalCountry], 0x5553);
    EXPECT_EQ(r[SystemRegister::ParentalLevel], 8);
}

TEST(Decoder, ReportsUnclaimedBits) {
    EXPECT_EQ(cmd({0x71, 0x00, 0x00, 0x00, 0x00, 0x05, 0, 0}).unclaimed, (std::array<std::uint8_t, 8>{}));
    // The upper half of byte 1 is 0, meaning no compare, so no field uses the last two bytes. They
    // must come back unchanged and at their own positions.
    const Instruction odd = cmd({0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0xAB, 0xCD});  // JumpTT without compare
    EXPECT_EQ(odd.unclaimed[6], 0xAB);
    EXPECT_EQ(odd.unclaimed[7], 0xCD);
}

// dvdunauthor's text of each command list (first-play, then every chain's
// pre- and post-commands in table order), whitespace folded, labels and
// comments dropped.
std::vector<std::string> dvdunauthor_lists(const std::string& xml) {
    std::vector<std::string> lists;
    // The back-reference pairs each opening tag with its own closing tag, and the lazy [\s\S]
    // crosses line breaks yet stops at the first close.
    const std::regex block(R"(<(fpc|pre|post)>([\s\S]*?)</\1>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), block); it != std::sregex_iterator(); ++it) {
        // Comments go first, so that a label or extra blanks inside one cannot survive. A space
        // replaces them, which keeps the words on either side apart.
        std::string body = std::regex_replace((*it)[2].str(), std::regex(R"(<!--[\s\S]*?-->)"), " ");
        // The colon is required, so the target in "goto l3;" stays while the label "l3:" goes.
        body = std::regex_replace(body, std::regex(R"(\bl\d+:)"), " ");
        body = std::regex_replace(body, std::regex(R"(\s+)"), " ");
        // After the folding at most one blank is left at each end.
        body = std::regex_replace(body, std::regex(R"(^ | $)"), "");
        lists.push_back(body);
    }
    return lists;
}

// Commands count from 1 and are joined by single spaces, the same form dvdunauthor_lists folds its
// text to. A list without commands, or with nothing but no-operations, gives an empty string.
std::string our_text(ProgramChain& chain, CommandList list) {
    std::string text;
    const unsigned n = list == CommandList::Pre ? chain.pre_command_count() : chain.post_command_count();
    for (unsigned i = 1; i <= n; ++i) {
        const NavCommand* c = list == CommandList::Pre ? chain.NextPreCommand(i, true) : chain.NextPostCommand(i, true);
        const std::string line = disassemble(decode_command(c->bytes));
        if (line == "nop;") continue;  // dvdunauthor leaves no-operations (goto targets at the end) unwritten
        if (!text.empty()) text += ' ';
        text += line;
    }
    return text;
}

TEST(Decoder, MatchesDvdunauthorOnAnAuthoredDisc) {
    const auto root = test::fixtures() / "navigator";
    if (!test::fs::exists(root / "dvdunauthor.xml")) GTEST_SKIP() << "no fixtures: run tools/make-fixtures.sh";
    test::bind_drives("V=" + (root / "commands").string());
    DiscFolder disc;
    ASSERT_EQ(disc.open("V:\\VIDEO_TS\\", 0, 1, 0x656E), kOk);
    std::vector<std::string> ours;
    // Empty lists are left out because the two sides are paired by position: an entry without a
    // matching block in the text would shift every later pair.
    auto add_chain = [&](ProgramChain* chain) {
        for (CommandList list : {CommandList::Pre, CommandList::Post}) {
            std::string t = our_text(*chain, list);
            if (!t.empty()) ours.push_back(t);
        }
    };
    // The order from here on must be that of the XML: first play, the manager's menus, the title
    // set's menus, then its titles.
    ours.push_back(our_text(*disc.video_manager()->first_play(), CommandList::Pre));
    const LanguageUnit* unit = disc.video_manager()->menus().unit_for(0x656E);
    ASSERT_NE(unit, nullptr);
    for (unsigned i = 1; i <= unit->chains.count(); ++i) add_chain(unit->chains.chain(i));
    VtsInformation* vts = disc.title_set(1);
    ASSERT_NE(vts, nullptr);
    const LanguageUnit* vts_unit = vts->menus().unit_for(0x656E);
    ASSERT_NE(vts_unit, nullptr);
    for (unsigned i = 1; i <= vts_unit->chains.count(); ++i) add_chain(vts_unit->chains.chain(i));
    for (unsigned i = 1; i <= vts->chains().count(); ++i) add_chain(vts->chains().chain(i));

    const auto theirs = dvdunauthor_lists(test::read_text(root / "dvdunauthor.xml"));
    // A fatal check, because the loop below indexes both vectors by the size of ours.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], theirs[i]) << "command list " << i;
    // Every kind the disc was authored with is among them.
    std::string all;
    for (const auto& t : ours) all += t + " ";
    // Equal texts alone would also pass on a disc that lacks some command. This fails if the
    // fixture stops covering one of these kinds.
    for (const char* kind : {"random(", " * ", " / ", " % ", " and ", " or ", " xor ", " ge ", " gt ", " le ", " lt ",
                             "goto l", "jump cell", "jump chapter", "jump pgc", "jump title", "call vmgm menu",
                             "exit;", "audio =", "subtitle =", "button ="})
        EXPECT_NE(all.find(kind), std::string::npos) << kind;
}

}  // namespace
}  // namespace helmsman
