// The fast picture scan and start-code search against their byte-at-a-time
// twins: on streams dense with start codes, cut into pieces of every size
// and with a GOP table that fills up, both must give the same answers, the
// same GOP entries and the same state to carry into the next piece.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Sieve.h"
#include "SieveState.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Random bytes with start codes of every kind the scan looks at, picture
// and extension headers cut short, zero stuffing and lone 01 bytes.
Bytes dense_stream(std::mt19937& rng, std::size_t size) {
    Bytes out;
    auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    while (out.size() < size) {
        switch (rng() % 9) {
        case 0: out.insert(out.end(), {0, 0, 1, 0xB8, byte(), byte()}); break;
        case 1: out.insert(out.end(), {0, 0, 1, 0x00, byte(), static_cast<std::uint8_t>((rng() % 4) << 3), byte()}); break;
        case 2: out.insert(out.end(), {0, 0, 1, 0xB5, static_cast<std::uint8_t>(0x80 | (rng() & 15)), byte(), byte(), byte()}); break;
        case 3: out.insert(out.end(), {0, 0, 1, 0x00, 0, 0, 1, 0xB5}); break;  // a header cut short by the next code
        case 4: out.insert(out.end(), rng() % 40, 0); break;                    // zero stuffing
        case 5: out.insert(out.end(), {0, 1, 0, 0, 0, 1, 0x01}); break;
        case 6: out.insert(out.end(), {0, 0, 1, 0xB3, 0, 0, 1, 0xB8}); break;
        default:
            for (unsigned n = rng() % 300; n > 0; --n) out.push_back(byte());
        }
    }
    return out;
}

TEST(StartCodeSearch, EveryProcessorLevelAgreesWithThePortableSearch) {
    const platform::CpuLevel detected = platform::detected_cpu_level();
    for (const platform::CpuLevel level : {platform::CpuLevel::Sse2, platform::CpuLevel::Avx2}) {
        if (level > detected) continue;
        SCOPED_TRACE(static_cast<int>(level));
        const sieve::StartCodeSearch search = sieve::start_code_search_for(level);
        EXPECT_NE(search, &sieve::next_start_code_portable) << "no SIMD search at this level";
        std::mt19937 rng(7);
        for (int round = 0; round < 40; ++round) {
            Bytes data = dense_stream(rng, 600);
            const auto size = static_cast<std::uint32_t>(data.size());
            for (std::uint32_t from = 0; from < 40; ++from) {
                for (std::uint32_t end = from; end <= size; end += 1 + rng() % 7)
                    ASSERT_EQ(search(data.data(), from, end), sieve::next_start_code_portable(data.data(), from, end))
                        << "round " << round << " from " << from << " end " << end;
            }
        }
        const Bytes plain = {0, 0, 1};
        EXPECT_EQ(search(plain.data(), 0, 3), 2u);
        EXPECT_EQ(search(plain.data(), 0, 2), 2u);
        EXPECT_EQ(search(plain.data(), 1, 3), 3u);
    }
    EXPECT_EQ(sieve::start_code_search_for(platform::CpuLevel::Portable), &sieve::next_start_code_portable);
}

// What one scan run gave: the count taken from each piece, the GOP entries
// the decoder read, and the state left at the end.
struct ScanLog {
    std::vector<std::uint32_t> taken;
    std::vector<std::int32_t> entries;  // I, P, B, repeated first fields of each entry read
    std::vector<std::uint32_t> state;
    int stops = 0;  // pieces cut short by a full table
    bool operator==(const ScanLog&) const = default;
};

class PictureScanTwins : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SP_Initialize(&m_record), 0u);
        sieve::g_sieve->vm = std::make_unique<VmInterface>();
    }
    void TearDown() override { m_record.Close(); }

    // Feeds `data` in random pieces through `scan`; the decoder reads some of
    // the GOP table whenever a piece stops short.
    ScanLog run(std::uint32_t (*scan)(const std::uint8_t*, std::uint32_t), const Bytes& data, unsigned seed) {
        sieve::State& s = *sieve::g_sieve;
        VmInterface& vm = *s.vm;
        sieve::reset_gop_table(vm);
        s.picture_scan = sieve::PictureScan{};
        std::mt19937 rng(seed);
        ScanLog log;
        auto read_entries = [&](std::uint32_t most) {
            std::uint32_t r = vm.GopReadIndex;
            for (; r != vm.GopWriteIndex && most > 0; r = (r + 1) % VmInterface::kGopTableSize, --most)
                log.entries.insert(log.entries.end(), {vm.GopI[r], vm.GopP[r], vm.GopB[r], vm.GopRepeatFirstField[r]});
            vm.GopReadIndex = r;
        };
        std::size_t at = 0;
        while (at < data.size()) {
            const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(1 + rng() % 3072, data.size() - at));
            const std::uint32_t k = scan(data.data() + at, piece);
            log.taken.push_back(k);
            at += k;
            if (k < piece) {
                ++log.stops;
                read_entries(1 + rng() % 40);
            }
        }
        read_entries(VmInterface::kGopTableSize);
        const std::uint32_t w = vm.GopWriteIndex;
        const sieve::PictureScan& ps = s.picture_scan;
        log.state = {ps.zeros, ps.expect_code, ps.counted, static_cast<std::uint32_t>(ps.code), ps.collected,
                     static_cast<std::uint32_t>(vm.GopI[w]), static_cast<std::uint32_t>(vm.GopP[w]),
                     static_cast<std::uint32_t>(vm.GopB[w]), static_cast<std::uint32_t>(vm.GopRepeatFirstField[w])};
        return log;
    }

    SpInterface m_record;
};

TEST_F(PictureScanTwins, FastScanCountsLikeTheByteScanInEveryPieceAndWithAFullTable) {
    std::mt19937 rng(11);
    for (unsigned round = 0; round < 30; ++round) {
        const Bytes data = dense_stream(rng, 100000 + rng() % 100000);
        const ScanLog fast = run(&sieve::picture_scan, data, round);
        const ScanLog bytewise = run(&sieve::picture_scan_bytewise, data, round);
        EXPECT_GT(bytewise.stops, 0) << "the table never filled";
        ASSERT_TRUE(fast == bytewise) << "round " << round;
    }
}

}  // namespace
