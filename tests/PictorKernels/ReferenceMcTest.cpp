// Our predictors against libmpeg2's portable motion compensation (the
// reference decoder, loaded at run time; the test skips where it is not
// installed). Its put/avg routines implement the standard's half-sample
// rules on a planar 16-wide block, which is what the luma entries are.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Kernels.h"

namespace orvex::pictor {
namespace {

// libmpeg2's routine table: put and avg, each [16 wide: full, x, y, xy;
// 8 wide: the same], (dest, ref, stride, height).
struct Mpeg2McTable {
    using Fn = void (*)(std::uint8_t*, const std::uint8_t*, int, int);
    Fn put[8];
    Fn avg[8];
};

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};

class ReferenceMc : public ::testing::Test {
protected:
    void SetUp() override {
        m_library.reset(dlopen("libmpeg2.so.0", RTLD_NOW | RTLD_LOCAL));
        if (!m_library) GTEST_SKIP() << "libmpeg2 is not installed";
        m_mc = static_cast<const Mpeg2McTable*>(dlsym(m_library.get(), "mpeg2_mc_c"));
        if (!m_mc) GTEST_SKIP() << "libmpeg2 has no portable motion table";
    }

    std::unique_ptr<void, LibraryCloser> m_library;
    const Mpeg2McTable* m_mc = nullptr;
};

std::vector<std::uint8_t> random_bytes(std::size_t n, std::mt19937& rng) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

constexpr int kStride = 48;
constexpr int kPlane = kStride * 18;

TEST_F(ReferenceMc, LumaPredictorsOfEveryGroupMatchLibmpeg2) {
    const McPredictorTable& table = GetMcPredictorTable();
    std::mt19937 rng(1322);
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (int x = 0; x < 2; ++x) {
            for (int y = 0; y < 2; ++y) {
                for (int avg = 0; avg < 2; ++avg) {
                    for (int rows : {16, 8}) {
                        for (int trial = 0; trial < 8; ++trial) {
                            const auto src = random_bytes(kPlane, rng);
                            auto ours = random_bytes(kPlane, rng);
                            auto theirs = ours;
                            const auto reference = (avg ? m_mc->avg : m_mc->put)[x + 2 * y];
                            reference(theirs.data(), src.data(), kStride, rows);
                            table.oneDirection[McPredictorTable::one_index(g, x, y, avg, 0)](
                                ours.data(), src.data(), rows, kStride, kStride);
                            ASSERT_EQ(ours, theirs) << "group " << g << " x " << x << " y " << y << " avg " << avg;
                        }
                    }
                }
            }
        }
    }
}

// A two-direction prediction is the first prediction with the second
// averaged into it, in every entry, the reconstruction kernels included.
TEST_F(ReferenceMc, TwoDirectionPredictionsMatchLibmpeg2PutThenAvg) {
    const McPredictorTable& mc = GetMcPredictorTable();
    const FrameReconTable& recon = GetFrameReconTable();
    std::mt19937 rng(1323);
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (int bits = 0; bits < 16; ++bits) {
            const int xA = (bits >> 3) & 1, yA = (bits >> 2) & 1, xB = (bits >> 1) & 1, yB = bits & 1;
            const auto a = random_bytes(kPlane, rng), b = random_bytes(kPlane, rng);
            std::vector<std::uint8_t> theirs(kPlane, 0);
            m_mc->put[xA + 2 * yA](theirs.data(), a.data(), kStride, 16);
            m_mc->avg[xB + 2 * yB](theirs.data(), b.data(), kStride, 16);

            std::vector<std::uint8_t> ours(kPlane, 0);
            mc.twoDirection[McPredictorTable::two_index(g, xA, yA, xB, yB, 0)](ours.data(), a.data(), b.data(), 16, kStride);
            ASSERT_EQ(ours, theirs) << "group " << g << " bits " << bits;

            // Reconstruction with an empty residual, in the two field-order
            // calls of a frame macroblock.
            std::vector<std::uint8_t> rebuilt(kPlane, 0);
            ResidualBlocks residual;
            const ReconBidirFn fn = recon.reconBidirLuma[recon_bidir_luma_index(g, xA, yA, xB, yB, 0)];
            fn(rebuilt.data(), a.data(), b.data(), residual.values, kStride, 2 * kStride);
            fn(rebuilt.data() + kStride, a.data() + kStride, b.data() + kStride, residual.values + 8, kStride, 2 * kStride);
            ASSERT_EQ(rebuilt, theirs) << "recon group " << g << " bits " << bits;
        }
    }
}

}  // namespace
}  // namespace orvex::pictor
