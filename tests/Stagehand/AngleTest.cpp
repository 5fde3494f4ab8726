// Angle blocks built by hand: an interleaved seamless block of two angles
// and a non-seamless pair of angle cells, checked by the sectors that reach
// the splitter.
#include <gtest/gtest.h>

#include "EngineHarness.h"
#include "SyntheticVob.h"

using namespace stagehand;
using namespace stagehand_test;

namespace {

constexpr int kUnit = 40;    // sectors of one interleaved unit (one VOBU)
constexpr int kUnits = 5;    // units per angle
constexpr int kAngles = 2;

// Units alternate between the angles: A1U1, A2U1, A1U2, A2U2, ...
std::uint32_t unit_start(int angle, int unit) { return static_cast<std::uint32_t>((unit * kAngles + angle) * kUnit); }

std::vector<Sector> interleaved_block() {
    std::vector<Sector> out;
    for (int u = 0; u < kUnits; ++u) {
        for (int a = 0; a < kAngles; ++a) {
            std::uint32_t nav = unit_start(a, u);
            PciFields pci;
            put32(pci.at(0), nav);
            DsiFields dsi;
            put32(dsi.at(4), nav);
            put32(dsi.at(8), kUnit - 1);
            put16(dsi.at(32), 0x7000);  // interleaved, unit start and unit end
            put32(dsi.at(34), kUnit - 1);
            bool last = u + 1 == kUnits;
            put32(dsi.at(38), last ? 0xFFFFFFFFu : unit_start(a, u + 1) - nav);
            put16(dsi.at(42), kUnit);
            for (int k = 0; k < kAngles; ++k)
                put32(dsi.at(180 + 6 * k), last ? 0x7FFFFFFFu : unit_start(k, u + 1) - nav);
            out.push_back(nav_pack(pci, &dsi));
            for (int i = 1; i < kUnit; ++i) out.push_back(video_pack(nav + static_cast<std::uint32_t>(i)));
        }
    }
    return out;
}

// The cell of one angle: from its first unit to the end of its last.
Request angle_cell(const std::string& path, int angle) {
    Request r;
    std::uint32_t first = unit_start(angle, 0), last = unit_start(angle, kUnits - 1) + kUnit - 1;
    r.add(path, first, last);
    r.request.Interleaved = 1;
    r.request.SeamlessAngle = 1;
    r.request.FirstVobuStart = static_cast<std::int32_t>(first);
    r.request.LastVobuEnd = static_cast<std::int32_t>(last);
    r.request.Angle = static_cast<std::uint16_t>(angle + 1);
    return r;
}

// The partial request the navigator sends for an angle change: VOB items
// and the first and last VOBU sectors only.
Request partial(const Request& full) {
    Request r;
    r.entries = full.entries;
    r.request.FirstVobuStart = full.request.FirstVobuStart;
    r.request.LastVobuEnd = full.request.LastVobuEnd;
    return r;
}

std::vector<std::uint32_t> units_received(EngineHarness& h) {
    std::vector<std::uint8_t> got = h.received();
    std::vector<std::uint32_t> units;
    for (std::size_t at = 0; at + 2048 <= got.size(); at += 2048) {
        std::uint32_t sector = got[at + 17] == 0xE0 ? video_tag(&got[at]) : 0xFFFFFFFF;
        if (sector == 0xFFFFFFFF) {
            if (got[at + 17] != 0xBB) continue;  // NAV pack: its sector is in the PCI
            sector = static_cast<std::uint32_t>(got[at + 45]) << 24 | got[at + 46] << 16 | got[at + 47] << 8 | got[at + 48];
        }
        std::uint32_t unit = sector / kUnit;
        if (units.empty() || units.back() != unit) units.push_back(unit);
    }
    return units;
}

}  // namespace

TEST(StagehandAngles, InterleavedCellFollowsItsOwnUnits) {
    std::vector<Sector> block = interleaved_block();
    std::string path = temp_folder() + "/ilvu.vob";
    write_file(path, block);
    for (int angle = 0; angle < kAngles; ++angle) {
        EngineHarness h;
        ASSERT_TRUE(h.ready());
        Request r = angle_cell(path, angle);
        ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
        EXPECT_EQ(h.run_cell(), kCellDelivered);
        std::vector<std::uint32_t> want;
        for (int u = 0; u < kUnits; ++u) want.push_back(unit_start(angle, u) / kUnit);
        EXPECT_EQ(units_received(h), want) << "angle " << angle + 1;
        EXPECT_EQ(h.received().size(), static_cast<std::size_t>(kUnits * kUnit * 2048));
    }
}

TEST(StagehandAngles, SeamlessChangeTakesEffectAtTheNextUnit) {
    std::vector<Sector> block = interleaved_block();
    std::string path = temp_folder() + "/ilvu-seamless.vob";
    write_file(path, block);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request one = angle_cell(path, 0);
    Request two = partial(angle_cell(path, 1));
    ASSERT_EQ(h.engine->PlayItems(one.get()), kOk);
    EXPECT_EQ(h.engine->SetAngle(1, two.get()), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    // The unit in hand (and the one the start already reached) play out;
    // the first unit boundary after the change leads into angle 2.
    std::vector<std::uint32_t> units = units_received(h);
    ASSERT_GE(units.size(), 3u);
    EXPECT_EQ(units.front(), unit_start(0, 0) / kUnit);
    EXPECT_EQ(units.back(), unit_start(1, kUnits - 1) / kUnit);
    EXPECT_EQ(h.received().size(), static_cast<std::size_t>(kUnits * kUnit * 2048));
}

namespace {

constexpr int kVobu = 40;
constexpr int kVobus = 6;

// Two angle cells one after the other; each VOBU's PCI points at the same
// VOBU of the other angle.
std::vector<Sector> non_seamless_pair() {
    std::vector<Sector> out;
    for (int a = 0; a < 2; ++a) {
        for (int v = 0; v < kVobus; ++v) {
            std::uint32_t nav = static_cast<std::uint32_t>((a * kVobus + v) * kVobu);
            PciFields pci;
            put32(pci.at(0), nav);
            std::uint32_t distance = kVobus * kVobu;
            put32(pci.at(60), a == 0 ? 0 : distance | 0x80000000u);  // angle 1: backwards
            put32(pci.at(64), a == 1 ? 0 : distance);                // angle 2: forwards
            DsiFields dsi;
            put32(dsi.at(8), kVobu - 1);
            out.push_back(nav_pack(pci, &dsi));
            for (int i = 1; i < kVobu; ++i) out.push_back(video_pack(nav + static_cast<std::uint32_t>(i)));
        }
    }
    return out;
}

Request plain_angle_cell(const std::string& path, int angle) {
    Request r;
    std::uint32_t first = static_cast<std::uint32_t>(angle * kVobus * kVobu), last = first + kVobus * kVobu - 1;
    r.add(path, first, last);
    r.request.FirstVobuStart = static_cast<std::int32_t>(first);
    r.request.LastVobuEnd = static_cast<std::int32_t>(last);
    r.request.VobuStill = 0;
    return r;
}

}  // namespace

TEST(StagehandAngles, NonSeamlessChangeJumpsAtOnce) {
    std::vector<Sector> pair = non_seamless_pair();
    std::string path = temp_folder() + "/nsml.vob";
    write_file(path, pair);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request one = plain_angle_cell(path, 0);
    ASSERT_EQ(h.engine->PlayItems(one.get()), kOk);  // the start reads the first VOBUs
    h.sieve->drain();
    std::int32_t nav = -1;
    h.engine->GetSectorIndex(0, &nav);
    ASSERT_GE(nav, 0);
    h.clear_received();
    Request two = partial(plain_angle_cell(path, 1));
    ASSERT_EQ(h.engine->SetAngle(1, two.get()), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    std::vector<std::uint8_t> want;
    for (std::size_t i = static_cast<std::size_t>(kVobus * kVobu + nav); i < pair.size(); ++i)
        want.insert(want.end(), pair[i].begin(), pair[i].end());
    EXPECT_TRUE(h.received() == want);
}

TEST(StagehandAngles, RefusedChangeLeavesThePlayAsItWas) {
    std::vector<Sector> pair = non_seamless_pair();
    std::string path = temp_folder() + "/nsml-refused.vob";
    write_file(path, pair);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request one = plain_angle_cell(path, 0);
    ASSERT_EQ(h.engine->PlayItems(one.get()), kOk);
    h.sieve->drain();
    std::size_t before = h.received().size() / 2048;
    // The new cell is too short for the destination: refused before anything
    // is replaced, so angle 1 plays on to its end.
    Request tiny;
    tiny.add(path, kVobus * kVobu, kVobus * kVobu + 1);
    tiny.request.FirstVobuStart = kVobus * kVobu;
    EXPECT_EQ(h.engine->SetAngle(1, tiny.get()), 0xFFFFFFFFu);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    std::vector<std::uint8_t> got = h.received();
    ASSERT_EQ(got.size() / 2048, static_cast<std::size_t>(kVobus * kVobu));
    EXPECT_GT(before, 0u);
    EXPECT_EQ(video_tag(&got[(kVobus * kVobu - 1) * 2048]), static_cast<std::uint32_t>(kVobus * kVobu - 1));
}

TEST(StagehandAngles, UnitPointersThatLeadBackAreIgnored) {
    // Every unit claims the next one starts at its own NAV pack: following
    // that would read the first unit for ever.
    std::vector<Sector> block;
    for (int u = 0; u < 4; ++u) {
        PciFields pci;
        DsiFields dsi;
        put16(dsi.at(32), 0x7000);
        put32(dsi.at(34), 9);
        put32(dsi.at(38), 0);
        block.push_back(nav_pack(pci, &dsi));
        for (int i = 1; i < 10; ++i) block.push_back(video_pack(static_cast<std::uint32_t>(u * 10 + i)));
    }
    std::string path = temp_folder() + "/ilvu-loop.vob";
    write_file(path, block);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(path, 0, 39);
    r.request.Interleaved = 1;
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    EXPECT_EQ(h.run_cell(50), kCellDelivered);
    EXPECT_LE(h.received().size(), 40u * 2048);
}

TEST(StagehandRobustness, ArbitrarySectorsPassThrough) {
    // Sectors that are mostly not packs at all, some pack headers with
    // random packets and NAV packs with random records.
    std::vector<Sector> noise(200);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < noise.size(); ++i) {
        for (auto& b : noise[i]) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 16);
        }
        if (i % 3 == 0) {
            noise[i][0] = 0; noise[i][1] = 0; noise[i][2] = 1; noise[i][3] = 0xBA;
        }
        if (i % 9 == 0) {
            PciFields pci;
            DsiFields dsi;
            std::memcpy(pci.raw.data(), noise[i].data(), pci.raw.size());
            std::memcpy(dsi.raw.data(), noise[i].data() + 900, dsi.raw.size());
            noise[i] = nav_pack(pci, &dsi);
        }
    }
    std::string path = temp_folder() + "/noise.vob";
    write_file(path, noise);
    for (int speed : {1000, 2000, 8000, 52000, 58000})
    for (int interleaved : {0, 1}) {
        EngineHarness h;
        ASSERT_TRUE(h.ready());
        Request r;
        r.add(path, 0, 199);
        r.request.Interleaved = interleaved;
        ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
        h.engine->SetSpeed(speed);
        EXPECT_EQ(h.run_cell(400), kCellDelivered) << "interleaved " << interleaved << " speed " << speed;
        tagButtonRequest q{};
        for (int kind = 1; kind <= 8; ++kind) {
            q.Kind = kind;
            q.Button = static_cast<std::uint16_t>(kind * 7);
            h.engine->ButtonCommand(&q);
        }
        std::int32_t ms = 0;
        h.engine->GetTime(&ms);
    }
}
