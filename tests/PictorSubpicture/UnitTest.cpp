// Unit assembly, display control sequences and the run-length decode, on
// spumux-made streams and on hand-made units.
#include <gtest/gtest.h>

#include <map>

#include "SubpictureSupport.h"

using namespace orvex::pictor;
using namespace subpicture_test;

namespace {

// A 4 x 2 area at (10, 20): the top row is code 1 three times then code 2
// (4-bit codes), the bottom row code 3 to the end of the row (16-bit code).
const Bytes kPixels{0xD6, 0x00, 0x03};
const Bytes kSmallArea{0x05, 0x00, 0xA0, 0x0D, 0x01, 0x40, 0x15};  // x 10..13, y 20..21
Bytes Commands(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.push_back(0xFF);
    return out;
}
const Bytes kFields{0x06, 0x00, 0x04, 0x00, 0x05};
const Bytes kColours{0x03, 0x43, 0x21};    // emphasis 2 = 4, emphasis 1 = 3, pattern 2, background 1
const Bytes kContrasts{0x04, 0xFF, 0xF0};  // opaque but the background

TEST(SubpictureUnit, SpumuxUnitsMatchTheirSourceImages) {
    struct Case {
        const char* stream;
        std::vector<const char*> images;
        std::uint32_t height;
    };
    const std::array<std::uint32_t, 16> palette = FixturePalette();
    for (const Case& c : {Case{"pal.vob", {"pal-sub1.rgba", "pal-sub2.rgba"}, 576},
                          Case{"ntsc.vob", {"ntsc-sub1.rgba"}, 480}, Case{"menu.vob", {}, 576}}) {
        SCOPED_TRACE(c.stream);
        const auto units = AssembleUnits(SubpicturePackets(ReadFile(Fixture(c.stream))));
        ASSERT_GE(units.size(), std::max<std::size_t>(c.images.size(), 1));
        for (std::size_t u = 0; u < c.images.size(); ++u) {
            const Bytes rgba = ReadFile(Fixture(c.images[u]));
            ASSERT_EQ(rgba.size(), 720u * c.height * 4);
            const auto sequences = ParseControlSequences(units[u].bytes, 1);
            ASSERT_FALSE(sequences.empty());
            ASSERT_TRUE(sequences[0].started);
            const auto entry = DecodeSubpictureEntry(units[u].bytes, sequences[0], palette);
            ASSERT_TRUE(entry);
            // Every source colour maps to one pixel code and back; transparent
            // source pixels are undrawn, others drawn opaque.
            std::map<std::uint32_t, int> codeOf;
            std::map<int, std::uint32_t> colourOf;
            std::size_t mismatches = 0, drawn = 0;
            for (std::uint32_t y = 0; y < c.height; ++y) {
                for (std::uint32_t x = 0; x < 720; ++x) {
                    const std::uint8_t* px = &rgba[(y * 720 + x) * 4];
                    const bool inside = static_cast<std::int32_t>(x) >= entry->area.x1 &&
                                        static_cast<std::int32_t>(x) <= entry->area.x2 &&
                                        static_cast<std::int32_t>(y) >= entry->area.y1 &&
                                        static_cast<std::int32_t>(y) <= entry->area.y2;
                    const std::uint8_t k =
                        inside ? entry->ContrastRow(static_cast<std::int32_t>(y))[x - entry->area.x1] : 0;
                    if (px[3] == 0) {
                        mismatches += k != 0;
                        continue;
                    }
                    ++drawn;
                    if (k != 16) {
                        ++mismatches;
                        continue;
                    }
                    const std::uint32_t rgb = px[0] << 16 | px[1] << 8 | px[2];
                    const int code = entry->CodeRow(static_cast<std::int32_t>(y))[x - entry->area.x1];
                    auto [a, fresh1] = codeOf.emplace(rgb, code);
                    auto [b, fresh2] = colourOf.emplace(code, rgb);
                    mismatches += a->second != code || b->second != rgb;
                }
            }
            EXPECT_GT(drawn, 1000u);
            EXPECT_EQ(mismatches, 0u);
            EXPECT_EQ(codeOf.size(), 3u);  // black border, white, red
            EXPECT_TRUE(entry->opaque);
        }
    }
}

// Show and hide times against ffmpeg's reading of the same streams, at
// 25 Hz and 29.97 Hz: within one frame (sequence delays count whole frames).
TEST(SubpictureUnit, ShowAndHideTimesFollowTheControlDelays) {
    struct Case {
        const char* stream;
        const char* times;
        std::int32_t standard;
    };
    for (const Case& c : {Case{"pal.vob", "pal-times.csv", 1}, Case{"ntsc.vob", "ntsc-times.csv", 0},
                          Case{"text.vob", "text-times.csv", 1}}) {
        SCOPED_TRACE(c.stream);
        const auto spans = ProbedSpans(c.times);
        const auto units = AssembleUnits(SubpicturePackets(ReadFile(Fixture(c.stream))));
        ASSERT_EQ(units.size(), spans.size());
        const std::int64_t period = c.standard == 0 ? 3003 : 3600;
        for (std::size_t i = 0; i < units.size(); ++i) {
            const auto seq = ParseControlSequences(units[i].bytes, c.standard);
            ASSERT_EQ(seq.size(), 2u);
            EXPECT_TRUE(seq[0].started);
            EXPECT_FALSE(seq[1].started);
            const std::int64_t show = units[i].pts + SequenceDelayTicks(seq[0].delay, c.standard, period);
            const std::int64_t hide = units[i].pts + SequenceDelayTicks(seq[1].delay, c.standard, period);
            EXPECT_NEAR(static_cast<double>(show), static_cast<double>(spans[i].start), static_cast<double>(period));
            EXPECT_NEAR(static_cast<double>(hide), static_cast<double>(spans[i].end), static_cast<double>(period));
            EXPECT_LT(show, hide);
        }
    }
}

TEST(SubpictureUnit, CommandsSetColoursContrastsAreaAndFields) {
    const Bytes unit = MakeUnit(kPixels, {{0, Commands({{0x01}, kColours, {0x04, 0xF1, 0x0F}, kSmallArea, kFields})}});
    const auto seq = ParseControlSequences(unit, 1);
    ASSERT_EQ(seq.size(), 1u);
    EXPECT_TRUE(seq[0].started);
    EXPECT_EQ(seq[0].look.colour, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    // F1 0F: emphasis 2 = 15 -> 16, emphasis 1 = 1 -> 2, pattern 0, background 15 -> 16.
    EXPECT_EQ(seq[0].look.contrast, (std::array<std::uint8_t, 4>{16, 0, 2, 16}));
    EXPECT_EQ(seq[0].area.x1, 10);
    EXPECT_EQ(seq[0].area.x2, 13);
    EXPECT_EQ(seq[0].area.y1, 20);
    EXPECT_EQ(seq[0].area.y2, 21);
    EXPECT_EQ(seq[0].topOffset, 4u);
    EXPECT_EQ(seq[0].bottomOffset, 5u);
    // An odd start line is taken even.
    const Bytes odd = MakeUnit(kPixels, {{0, Commands({{0x05, 0x00, 0xA0, 0x0D, 0x00, 0x70, 0x15}})}});
    EXPECT_EQ(ParseControlSequences(odd, 1).at(0).area.y1, 6);
}

TEST(SubpictureUnit, RunLengthCodesFillTheirRows) {
    const Bytes unit = MakeUnit(kPixels, {{0, Commands({{0x01}, kColours, kContrasts, kSmallArea, kFields})}});
    std::array<std::uint32_t, 16> palette{};
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = 0x808000 + i;
    const auto seq = ParseControlSequences(unit, 1);
    const auto e = DecodeSubpictureEntry(unit, seq.at(0), palette);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->stride, 16u);
    const std::uint8_t* top = e->CodeRow(20);
    const std::uint8_t* bottom = e->CodeRow(21);
    EXPECT_EQ((Bytes{top, top + 4}), (Bytes{1, 1, 1, 2}));
    EXPECT_EQ((Bytes{bottom, bottom + 4}), (Bytes{3, 3, 3, 3}));
    EXPECT_EQ(e->ContrastRow(20)[0], 16);
    EXPECT_EQ(e->ColourRow(20)[0], palette[2]);
    EXPECT_EQ(e->ColourRow(20)[3], palette[3]);
    EXPECT_EQ(e->ColourRow(21)[2], palette[4]);
    EXPECT_EQ(e->firstRow, 20);
    EXPECT_EQ(e->lastRow, 21);
    EXPECT_TRUE(e->opaque);
    EXPECT_FALSE(e->transparent);
}

// Endless or out-of-range control data ends the unit without reading past it.
TEST(SubpictureUnit, BadControlDataEndsTheUnitSafely) {
    const Bytes show = Commands({{0x01}, kSmallArea, kFields});
    const Bytes hide = Commands({{0x02}});
    {
        // The second sequence points back to the first: two sequences, then the end.
        Bytes unit = MakeUnit(kPixels, {{0, show}, {10, hide}});
        const auto offsets = SequenceOffsets(kPixels, {{0, show}, {10, hide}});
        unit[offsets[1] + 2] = static_cast<std::uint8_t>(offsets[0] >> 8);
        unit[offsets[1] + 3] = static_cast<std::uint8_t>(offsets[0]);
        EXPECT_EQ(ParseControlSequences(unit, 1).size(), 2u);
    }
    struct Case {
        const char* name;
        Bytes commands;
        bool entry;
    };
    for (const Case& c : {
             Case{"inverted area", Commands({{0x01}, {0x05, 0x00, 0xD0, 0x0A, 0x01, 0x40, 0x15}, kFields}), false},
             Case{"area below the grid", Commands({{0x01}, {0x05, 0x00, 0xA0, 0x0D, 0x01, 0x43, 0x00}, kFields}), false},
             Case{"field offsets past the unit", Commands({{0x01}, kSmallArea, {0x06, 0xF0, 0x00, 0xF0, 0x00}}), true},
             Case{"unknown command", Commands({{0x01}, kSmallArea, kFields, {0x42, 0x03, 0x00}}), true},
             Case{"change longer than the unit", Commands({{0x01}, kSmallArea, kFields, {0x07, 0x40, 0x00}}), true},
         }) {
        SCOPED_TRACE(c.name);
        const Bytes unit = MakeUnit(kPixels, {{0, c.commands}, {10, hide}});
        const auto seq = ParseControlSequences(unit, 1);
        ASSERT_FALSE(seq.empty());
        EXPECT_EQ(DecodeSubpictureEntry(unit, seq[0], {}) != nullptr, c.entry);
        if (!c.entry && seq[0].started) {
            EXPECT_EQ(seq.size(), 1u);  // the unit ends there
        }
    }
    // A command cut by the unit's end.
    const Bytes cut = MakeUnit(kPixels, {{0, Bytes{0x01, 0x05, 0x00}}});
    const auto seq = ParseControlSequences(cut, 1);
    ASSERT_EQ(seq.size(), 1u);
    EXPECT_FALSE(seq[0].area.Valid());
    EXPECT_EQ(DecodeSubpictureEntry(cut, seq[0], {}), nullptr);
}

// spumux never writes colour/contrast changes: a unit made by hand.
TEST(SubpictureUnit, ColourContrastChangeMapsColumnsAndLines) {
    // Area x 10..13, y 20..21, all pixels code 1 (4-bit: run 3, code 1 =
    // 0xD, then run 1 code 1 = 0x5), both rows.
    const Bytes pixels{0xD5, 0xD5};
    const Bytes fields{0x06, 0x00, 0x04, 0x00, 0x05};
    // Lines 21..21, two changes: from column 0 colours/contrasts A, from
    // column 12 colours/contrasts B; then the end mark.
    const Bytes change{0x07, 0x00, 2 + 4 + 12 + 4,
                       0x00, 21, 0x20, 21,
                       0x00, 0, 0x00, 0x50, 0x00, 0x70,   // pattern colour 5, contrast 7
                       0x00, 12, 0x00, 0x90, 0x00, 0xF0,  // pattern colour 9, contrast 15
                       0x0F, 0xFF, 0xFF, 0xFF};
    const Bytes unit = MakeUnit(pixels, {{0, Commands({{0x01}, kColours, kContrasts, kSmallArea, fields, change})}});
    std::array<std::uint32_t, 16> palette{};
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = 0x10 * i;
    const auto seq = ParseControlSequences(unit, 1);
    ASSERT_EQ(seq.size(), 1u);
    ASSERT_TRUE(seq[0].change);
    const auto e = DecodeSubpictureEntry(unit, seq[0], palette);
    ASSERT_TRUE(e);
    // Row 20 keeps the unit's look: pattern colour 2, opaque.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(e->ColourRow(20)[x], palette[2]);
        EXPECT_EQ(e->ContrastRow(20)[x], 16);
    }
    // Row 21: columns 10 and 11 from the first change, 12 and 13 from the second.
    EXPECT_EQ(e->ColourRow(21)[0], palette[5]);
    EXPECT_EQ(e->ContrastRow(21)[1], 7);
    EXPECT_EQ(e->ColourRow(21)[2], palette[9]);
    EXPECT_EQ(e->ContrastRow(21)[3], 15);
    EXPECT_FALSE(e->opaque);
    // Records cut short keep what came before them and read nothing past.
    Bytes cut = change;
    cut[2] = 2 + 4 + 3;
    cut.resize(3 + 4 + 3);
    const Bytes shortUnit = MakeUnit(pixels, {{0, Commands({{0x01}, kColours, kContrasts, kSmallArea, fields, cut})}});
    const auto shortSeq = ParseControlSequences(shortUnit, 1);
    ASSERT_EQ(shortSeq.size(), 1u);
    const auto s = DecodeSubpictureEntry(shortUnit, shortSeq[0], palette);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ColourRow(21)[0], palette[2]);
}

// A change made for one area stays right when a later sequence moves the
// area: the same records are laid over the new area, and nothing is read
// outside the maps (a full-frame area after a 2 x 2 one once read far past
// them).
TEST(SubpictureUnit, ColourContrastChangeFollowsTheAreaOfEachSequence) {
    const Bytes pixels{0xD5, 0xD5};
    const Bytes fields{0x06, 0x00, 0x04, 0x00, 0x05};
    const Bytes area2x2{0x05, 0x00, 0xA0, 0x0B, 0x01, 0x40, 0x15};     // x 10..11, y 20..21
    const Bytes fullFrame{0x05, 0x00, 0x02, 0xCF, 0x00, 0x02, 0x3F};   // x 0..719, y 0..575
    const Bytes change{0x07, 0x00, 2 + 4 + 12 + 4,
                       0x00, 21, 0x20, 21,
                       0x00, 0, 0x00, 0x50, 0x00, 0x70,   // pattern colour 5, contrast 7
                       0x00, 12, 0x00, 0x90, 0x00, 0xF0,  // pattern colour 9, contrast 15
                       0x0F, 0xFF, 0xFF, 0xFF};
    const Bytes unit = MakeUnit(pixels, {{0, Commands({{0x01}, kColours, kContrasts, area2x2, fields, change})},
                                         {1, Commands({{0x01}, kSmallArea})},
                                         {2, Commands({{0x01}, fullFrame})},
                                         {3, Commands({{0x01}, kSmallArea})}});
    std::array<std::uint32_t, 16> palette{};
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = 0x10 * i;
    const auto seq = ParseControlSequences(unit, 1);
    ASSERT_EQ(seq.size(), 4u);
    for (std::size_t i = 0; i < seq.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(seq[i].change);
        ASSERT_TRUE(DecodeSubpictureEntry(unit, seq[i], palette));
    }
    // The 2 x 2 area: line 21 from the first change only.
    const auto small = DecodeSubpictureEntry(unit, seq[0], palette);
    EXPECT_EQ(small->ColourRow(21)[0], palette[5]);
    EXPECT_EQ(small->ContrastRow(21)[1], 7);
    // The area widened to x 10..13 (twice, the second time after a full
    // frame): columns 12 and 13 of line 21 take the second change, line 20
    // keeps the unit's look.
    for (const std::size_t i : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(i);
        const auto e = DecodeSubpictureEntry(unit, seq[i], palette);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(e->ColourRow(20)[x], palette[2]);
            EXPECT_EQ(e->ContrastRow(20)[x], 16);
        }
        EXPECT_EQ(e->ColourRow(21)[0], palette[5]);
        EXPECT_EQ(e->ContrastRow(21)[1], 7);
        EXPECT_EQ(e->ColourRow(21)[2], palette[9]);
        EXPECT_EQ(e->ContrastRow(21)[3], 15);
    }
    // Maps made for another area are never indexed: a sequence handed maps
    // of a 2 x 2 area decodes a full frame with the unit's own look.
    ControlSequence stale = seq[2];
    stale.change = seq[0].change;
    const auto e = DecodeSubpictureEntry(unit, stale, palette);
    ASSERT_TRUE(e);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(e->ColourRow(1)[x], palette[2]);
}

// The payload ends where the packet's length says: a unit's short last
// packet followed by padding, then the next unit, both come out whole.
TEST(SubpictureAssembly, ShortLastPacketAndPaddingGiveWholeUnits) {
    Bytes big(3000, 0x11);
    const Bytes first = MakeUnit(big, {{0, Commands({{0x01}})}});
    const Bytes second = MakeUnit(kPixels, {{0, Commands({{0x01}})}});
    std::vector<Bytes> packets = Packetise(first, 9000, 0, 2000);
    packets.push_back(PaddingPacket(2048 - packets.back().size() - 6));
    for (Bytes& p : Packetise(second, 18000, 0, 2000)) packets.push_back(std::move(p));
    const auto units = AssembleUnits(packets);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes, first);
    EXPECT_EQ(units[0].pts, 9000);
    EXPECT_EQ(units[1].bytes, second);
    EXPECT_EQ(units[1].pts, 18000);
}

TEST(SubpictureAssembly, PartialUnitsStreamsAndSizes) {
    Bytes big(3000, 0x11);
    const Bytes unit = MakeUnit(big, {{0, Commands({{0x01}})}});
    const auto parts = Packetise(unit, 9000, 0, 2000);
    {
        // A packet with another stamp abandons the partial unit.
        std::vector<Bytes> packets{parts[0]};
        for (const Bytes& p : Packetise(unit, 27000, 0, 2000)) packets.push_back(p);
        const auto units = AssembleUnits(packets);
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0].pts, 27000);
        EXPECT_EQ(units[0].bytes, unit);
    }
    {
        // Other streams pass by; stream 3 is assembled when shown.
        std::vector<Bytes> packets = Packetise(unit, 9000, 2, 2000);
        EXPECT_TRUE(AssembleUnits(packets, 0).empty());
        EXPECT_EQ(AssembleUnits(Packetise(unit, 9000, 3, 2000), 3).size(), 1u);
    }
    {
        // A unit size over the largest the format allows, or of 0, starts nothing.
        Bytes over = unit;
        over[0] = 0xD0;
        over[1] = 0x00;
        Bytes zero = unit;
        zero[0] = zero[1] = 0;
        EXPECT_TRUE(AssembleUnits(Packetise(over, 9000, 0, 2000)).empty());
        EXPECT_TRUE(AssembleUnits(Packetise(zero, 9000, 0, 2000)).empty());
    }
    {
        // A stamp with a DTS does not stamp the unit.
        std::vector<Bytes> packets = Packetise(unit, 9000, 0, 2000);
        packets[0][7] = 0xC0;
        const auto units = AssembleUnits(packets);
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0].pts, 0);
    }
}

}  // namespace
