/*
 * Checks the kernels that add residuals to predictions, store intra blocks and add blocks to the
 * destination, for every processor group, against the sample model. The reconstruction sweeps
 * decode a combination number into half-sample and DCT flags and hand the kernel, with a matching
 * prediction formula, to one shared checker. That checker and the block sweep verify two effects:
 * the clamped pixels, and residual values that are zeroed where read and unchanged elsewhere.
 * Further tests pin down saturation, rounding and field order with numbers worked by hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "KernelModel.h"
#include "Kernels.h"
#include "PixelKernels.h"

namespace orvex::pictor {
namespace {

using model::Fill;

// Random covers the whole 16-bit range, so its sums mainly clamp; Small stays within 300 of zero,
// so sums also land inside the byte range; Extreme mixes the 16-bit limits with values around the
// clamping edges.
enum class Residual { Random, Extreme, Small };

// Fills the luma and chroma values alike, so a kernel that clears values outside its own blocks
// changes something the comparison can see. `pick` includes both ends, so its upper bound must
// stay one below the size of `extremes`.
ResidualBlocks make_residual(std::mt19937& rng, Residual kind) {
    ResidualBlocks r;
    std::uniform_int_distribution<int> any(-32768, 32767), small(-300, 300), pick(0, 5);
    const std::int16_t extremes[6] = {-32768, 32767, -256, 255, -1, 0};
    for (auto& v : r.values) {
        switch (kind) {
            case Residual::Random: v = static_cast<std::int16_t>(any(rng)); break;
            case Residual::Extreme: v = extremes[pick(rng)]; break;
            case Residual::Small: v = static_cast<std::int16_t>(small(rng)); break;
        }
    }
    return r;
}
constexpr Residual kResiduals[] = {Residual::Random, Residual::Extreme, Residual::Small};

// Where the residual of row r, byte i of a kernel lies, in values from the
// kernel's residual pointer: luma halves 128 apart with rows `lumaStep`
// apart, or Cb/Cr pairs 64 apart with rows 16 apart.
struct ResidualLayout {
    bool chroma;
    int lumaStep;
    // With lumaStep 16, row 1 byte 9 lies in the right half at 128 + 16 + 1 = 145. For chroma, row
    // 1 byte 3 is the second Cr value of that row, at 64 + 16 + 1 = 81. Chroma ignores lumaStep.
    int at(int r, int i) const {
        if (chroma) return (i % 2 ? 64 : 0) + r * 16 + i / 2;
        return (i < 8 ? 0 : 128) + r * lumaStep + i % 8;
    }
};

// A kernel call covers every second line of a frame picture when step is twice `below`; the lines
// between must keep their bytes, and the comparison includes them.
struct Geometry {
    std::ptrdiff_t step;   // row step of destination and sources
    std::ptrdiff_t below;  // vertical neighbour offset
};
// Frame pictures walked in field order (step two lines, below one line),
// field prediction (both two lines), odd strides.
constexpr Geometry kGeometries[] = {{64, 32}, {96, 96}, {38, 19}, {35, 35}, {1440, 720}};

// Runs one kernel call on exact-size buffers and checks destination and
// residual against the model. `predict` gives the prediction of byte i of
// row r from the source buffers; residualOffset places the kernel's residual
// pointer inside the macroblock's blocks.
template <class Call, class Predict>
void check_call(int rows, Geometry geo, ResidualLayout layout, int residualOffset, const ResidualBlocks& start,
                std::vector<std::uint8_t> dst, Call call, Predict predict) {
    // `start` stays untouched as the model's input, because the kernel overwrites its own copy
    // with zeros. `dst` is taken by value for the same reason: `expected` is copied from it before
    // the call.
    ResidualBlocks residual = start;
    ResidualBlocks expectedResidual = start;
    auto expected = dst;
    for (int r = 0; r < rows; ++r) {
        for (int i = 0; i < 16; ++i) {
            // Layout positions count from the kernel's residual pointer, so the offset is added to
            // index the whole macroblock. The same index yields the value to add and the value
            // that must end up zero.
            const int k = residualOffset + layout.at(r, i);
            expected[r * geo.step + i] = model::clamp_byte(predict(r, i) + start.values[k]);
            expectedResidual.values[k] = 0;
        }
    }
    call(dst.data(), residual.values + residualOffset);
    // A failed ASSERT returns from this helper only, so the calling sweep goes on to its next
    // geometry and can report further failures.
    ASSERT_EQ(model::first_difference(dst, expected, geo.step), "");
    ASSERT_TRUE(std::equal(std::begin(residual.values), std::end(residual.values), std::begin(expectedResidual.values)))
        << "residual values read must be zero, the others untouched";
}

TEST(ReconTables, LumaEntriesOfEveryGroupMatchTheModel) {
    const FrameReconTable& frame = GetFrameReconTable();
    const Mpeg1ReconTable& mpeg1 = GetMpeg1ReconTable();
    std::mt19937 rng(131);
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (int combo = 0; combo < 32; ++combo) {
            // The combination's bits are fx, fy, bx, by, dct from the top: 19 (10011) is a forward
            // horizontal and a backward vertical half sample with field DCT.
            const int fx = (combo >> 4) & 1, fy = (combo >> 3) & 1, bx = (combo >> 2) & 1, by = (combo >> 1) & 1;
            const int dct = combo & 1;
            const int index = recon_bidir_luma_index(g, fx, fy, bx, by, dct);
            // Both tables must hold the same function pointer, so running the frame table's entry
            // below also covers the MPEG-1 one.
            ASSERT_EQ(frame.reconBidirLuma[index], mpeg1.reconBidirLuma[index]);
            // Under field DCT the lines of one field fill consecutive block rows, 8 values apart.
            // Under frame DCT a call takes every second block row, 16 apart.
            const ResidualLayout layout{false, dct ? 8 : 16};
            for (Geometry geo : kGeometries) {
                for (int call = 0; call < 2; ++call) {
                    // Second call of a macroblock: the next line, residual 8
                    // values on (frame DCT) or at the lower blocks (field DCT).
                    const int offset = call == 0 ? 0 : (dct ? 64 : 8);
                    // The index runs from 0 to 2, as combo % 2 adds at most one to the call
                    // number, so it fits the three fills. A fourth call or a wider modulus would
                    // run off the array.
                    const Fill fill = model::kFills[call + (combo % 2)];
                    auto fwd = model::bytes(model::source_extent(8, geo.step, 1, fx, fy, geo.below), rng, fill);
                    auto bwd = model::bytes(model::source_extent(8, geo.step, 1, bx, by, geo.below), rng, fill);
                    SCOPED_TRACE("group " + std::to_string(g) + " combo " + std::to_string(combo) + " step " +
                                 std::to_string(geo.step) + " call " + std::to_string(call));
                    // The residual kind rotates with combination and call instead of being swept.
                    // The second call reaches the last luma value in both layouts: 8 + 128 + 7 *
                    // 16 + 7 and 64 + 128 + 7 * 8 + 7 are both 255.
                    check_call(
                        8, geo, layout, offset, make_residual(rng, kResiduals[(combo + call) % 3]),
                        model::bytes(model::dest_extent(8, geo.step), rng, fill),
                        [&](std::uint8_t* d, std::int16_t* res) {
                            // `res` already includes the offset that check_call applied, so it is
                            // passed on as it is.
                            frame.reconBidirLuma[index](d, fwd.data(), bwd.data(), res, geo.below, geo.step);
                        },
                        [&](int r, int i) {
                            const std::ptrdiff_t at = r * geo.step + i;
                            return model::average(model::predict(fwd.data() + at, 1, fx, fy, geo.below),
                                                  model::predict(bwd.data() + at, 1, bx, by, geo.below));
                        });
                }
            }
        }
        for (int combo = 0; combo < 8; ++combo) {
            const int x = (combo >> 2) & 1, y = (combo >> 1) & 1, dct = combo & 1;
            // One-direction entries drop the backward bits, which leaves x, y and dct: combination
            // 5 (101) is a horizontal half sample with field DCT.
            const int index = recon_fwd_luma_index(g, x, y, dct);
            ASSERT_EQ(frame.reconFwdLuma[index], mpeg1.reconFwdLuma[index]);
            for (Geometry geo : kGeometries) {
                for (Residual kind : kResiduals) {
                    auto src = model::bytes(model::source_extent(8, geo.step, 1, x, y, geo.below), rng, Fill::Random);
                    SCOPED_TRACE("fwd group " + std::to_string(g) + " combo " + std::to_string(combo));
                    // This always uses the second call's offset, so the values belonging to the
                    // first call must come through unchanged.
                    check_call(
                        8, geo, {false, dct ? 8 : 16}, dct ? 64 : 8, make_residual(rng, kind),
                        model::bytes(model::dest_extent(8, geo.step), rng, Fill::Random),
                        [&](std::uint8_t* d, std::int16_t* res) {
                            frame.reconFwdLuma[index](d, src.data(), res, geo.below, geo.step);
                        },
                        [&](int r, int i) { return model::predict(src.data() + r * geo.step + i, 1, x, y, geo.below); });
                }
            }
        }
    }
}

TEST(ReconTables, ChromaEntriesOfEveryGroupMatchTheModel) {
    const FrameReconTable& frame = GetFrameReconTable();
    const Mpeg1ReconTable& mpeg1 = GetMpeg1ReconTable();
    std::mt19937 rng(132);
    // Chroma rows are 16 values apart whatever the DCT type, so the luma step is a filler here and
    // the indices below carry no dct bit.
    const ResidualLayout layout{true, 0};
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (int combo = 0; combo < 16; ++combo) {
            const int fx = (combo >> 3) & 1, fy = (combo >> 2) & 1, bx = (combo >> 1) & 1, by = combo & 1;
            const int index = chroma_two_index(g, fx, fy, bx, by);
            // Prediction without residual is shared by both tables and is run below through the
            // frame table, while the chroma reconstruction entries are taken from the MPEG-1
            // table.
            ASSERT_EQ(frame.predictBidir[index], mpeg1.predictBidir[index]);
            for (Geometry geo : kGeometries) {
                for (int call = 0; call < 2; ++call) {
                    auto fwd = model::bytes(model::source_extent(4, geo.step, 2, fx, fy, geo.below), rng, model::kFills[call]);
                    auto bwd = model::bytes(model::source_extent(4, geo.step, 2, bx, by, geo.below), rng, model::kFills[call + 1]);
                    // One formula serves both checks: check_call adds the residual to it, and the
                    // prediction-only kernel must reproduce it directly. The neighbour distance of
                    // 2 keeps Cb with Cb and Cr with Cr.
                    auto prediction = [&](int r, int i) {
                        const std::ptrdiff_t at = r * geo.step + i;
                        return model::average(model::predict(fwd.data() + at, 2, fx, fy, geo.below),
                                              model::predict(bwd.data() + at, 2, bx, by, geo.below));
                    };
                    SCOPED_TRACE("group " + std::to_string(g) + " combo " + std::to_string(combo));
                    // Each call covers four lines, and the second starts one block row of 8 values
                    // later. Its last index from kCb is 8 + 64 + 3 * 16 + 7 = 127, the end of the
                    // Cr block.
                    check_call(
                        4, geo, layout, ResidualBlocks::kCb + 8 * call, make_residual(rng, kResiduals[combo % 3]),
                        model::bytes(model::dest_extent(4, geo.step), rng, Fill::Random),
                        [&](std::uint8_t* d, std::int16_t* res) {
                            mpeg1.reconBidirChroma[index](d, fwd.data(), bwd.data(), res, geo.below, geo.step);
                        },
                        prediction);
                    // Prediction only: the same bytes without a residual.
                    auto dst = model::bytes(model::dest_extent(4, geo.step), rng, Fill::Random);
                    // Copying the random destination first means the lines between rows are
                    // compared too. No clamp is needed, because the average of two bytes is again
                    // a byte.
                    auto expected = dst;
                    for (int r = 0; r < 4; ++r)
                        for (int i = 0; i < 16; ++i) expected[r * geo.step + i] = static_cast<std::uint8_t>(prediction(r, i));
                    frame.predictBidir[index](dst.data(), fwd.data(), bwd.data(), geo.below, geo.step);
                    ASSERT_EQ(model::first_difference(dst, expected, geo.step), "");
                }
            }
        }
        for (int combo = 0; combo < 4; ++combo) {
            const int x = (combo >> 1) & 1, y = combo & 1;
            const int index = chroma_one_index(g, x, y);
            // As in the two-direction case, the shared pointer lets one run of the prediction-only
            // kernel stand for both tables.
            ASSERT_EQ(frame.predictFwd[index], mpeg1.predictFwd[index]);
            for (Geometry geo : kGeometries) {
                for (Residual kind : kResiduals) {
                    auto src = model::bytes(model::source_extent(4, geo.step, 2, x, y, geo.below), rng, Fill::Random);
                    auto prediction = [&](int r, int i) {
                        return model::predict(src.data() + r * geo.step + i, 2, x, y, geo.below);
                    };
                    SCOPED_TRACE("fwd group " + std::to_string(g) + " combo " + std::to_string(combo));
                    check_call(
                        4, geo, layout, ResidualBlocks::kCb + 8, make_residual(rng, kind),
                        model::bytes(model::dest_extent(4, geo.step), rng, Fill::Random),
                        [&](std::uint8_t* d, std::int16_t* res) {
                            mpeg1.reconFwdChroma[index](d, src.data(), res, geo.below, geo.step);
                        },
                        prediction);
                    // A fresh random destination is used because this kernel must overwrite its 16
                    // bytes per row whatever they held before.
                    auto dst = model::bytes(model::dest_extent(4, geo.step), rng, Fill::Random);
                    auto expected = dst;
                    for (int r = 0; r < 4; ++r)
                        for (int i = 0; i < 16; ++i) expected[r * geo.step + i] = static_cast<std::uint8_t>(prediction(r, i));
                    frame.predictFwd[index](dst.data(), src.data(), geo.below, geo.step);
                    ASSERT_EQ(model::first_difference(dst, expected, geo.step), "");
                }
            }
        }
    }
}

// The worked saturation cases: 250 + 10, 3 - 10, the 16-bit extremes, and
// the two-direction average rounding up (10 and 11 give 11).
TEST(ReconTables, SaturatesAndRoundsAsWorkedByHand) {
    struct Case {
        std::uint8_t forward, backward;
        std::int16_t residual;
        std::uint8_t expected;
    };
    // In the last case the prediction is (0 + 255 + 1) >> 1 = 128, and 128 - 32768 must clamp to
    // 0. The sums with 32767 and -32768 fail if a kernel lets 16-bit arithmetic wrap instead of
    // saturating.
    const Case cases[] = {{250, 250, 10, 255}, {3, 3, -10, 0},  {200, 200, 300, 255}, {200, 200, -300, 0},
                          {255, 255, 32767, 255}, {0, 0, -32768, 0}, {10, 11, 0, 11}, {0, 255, -32768, 0}};
    const FrameReconTable& frame = GetFrameReconTable();
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        for (const Case& c : cases) {
            std::vector<std::uint8_t> fwd(8 * 16, c.forward), bwd(8 * 16, c.backward), dst(8 * 16, 77);
            ResidualBlocks residual;
            // Only the 256 luma values are set, since a luma kernel reads nothing else. They are
            // all equal, so the residual layout cannot influence the result.
            std::fill(std::begin(residual.values), std::begin(residual.values) + 256, c.residual);
            frame.reconBidirLuma[recon_bidir_luma_index(g, 0, 0, 0, 0, 1)](dst.data(), fwd.data(), bwd.data(),
                                                                           residual.values, 16, 16);
            // Byte 0 and byte 127 are the first and last of 8 rows of 16, so both 8-byte halves
            // are sampled.
            EXPECT_EQ(dst[0], c.expected) << "group " << g;
            EXPECT_EQ(dst[127], c.expected) << "group " << g;
        }
    }
}

// Intra stores (value + 128) and block adds (destination + value) of every
// group and the public routines: rows, residual layout, clamping, zeroing.
TEST(BlockStoreAndAdd, EveryFormMatchesTheModel) {
    std::mt19937 rng(121);
    using At = int (*)(int r, int i);
    // These map row and byte to a residual index from the kernel's base pointer. Row 9, byte 0 is
    // 9 * 8 = 72 in frame order, but 64 + 4 * 8 = 96 in field order, where odd lines come from the
    // lower blocks.
    const At frameOrder = [](int r, int i) { return (i < 8 ? 0 : 128) + r * 8 + i % 8; };
    const At fieldOrder = [](int r, int i) { return (i < 8 ? 0 : 128) + (r % 2) * 64 + (r / 2) * 8 + i % 8; };
    // Here chroma rows are 8 values apart, not 16 as in the reconstruction kernels, because one
    // call stores all eight lines. Row 1, byte 3 is at 64 + 8 + 1 = 73.
    const At pairs = [](int r, int i) { return (i % 2 ? 64 : 0) + r * 8 + i / 2; };
    // One record describes stores and adds alike, as both kinds of routine share the same
    // signature. `add` tells the model whether the base is the old destination byte or 128.
    struct Form {
        std::string name;
        StoreIntraFn fn;
        int rows;
        bool chroma;
        bool add;
        At at;
    };
    std::vector<Form> forms = {
        {"StoreIntraLuma", &StoreIntraLuma, 16, false, false, frameOrder},
        {"StoreIntraLumaField", &StoreIntraLumaField, 16, false, false, fieldOrder},
        {"StoreIntraChroma", &StoreIntraChroma, 8, true, false, pairs},
    };
    // The block table the decoder reaches them through, every group.
    const BlockTable& t = GetBlockTable();
    for (ProcessorGroup g = 0; g < kProcessorGroupCount; ++g) {
        const std::string group = " of group " + std::to_string(g);
        // Luma entries come in pairs per group, frame order at g * 2 and field order at g * 2 + 1.
        // Chroma has a single entry per group.
        forms.push_back({"intra luma" + group, t.storeLuma[g * 2], 16, false, false, frameOrder});
        forms.push_back({"intra luma field" + group, t.storeLuma[g * 2 + 1], 16, false, false, fieldOrder});
        forms.push_back({"intra chroma" + group, t.storeChroma[g], 8, true, false, pairs});
        forms.push_back({"add luma" + group, t.addLuma[g * 2], 16, false, true, frameOrder});
        forms.push_back({"add luma field" + group, t.addLuma[g * 2 + 1], 16, false, true, fieldOrder});
        forms.push_back({"add chroma" + group, t.addChroma[g], 8, true, true, pairs});
    }
    for (const Form& form : forms) {
        // Stride 16 leaves no gap between rows, 37 puts rows at odd offsets, and 720 leaves wide
        // gaps that must stay unchanged.
        for (std::ptrdiff_t stride : {16, 37, 720}) {
            for (Residual kind : kResiduals) {
                SCOPED_TRACE(form.name + " stride " + std::to_string(stride));
                ResidualBlocks start = make_residual(rng, kind);
                // Only the luma or the chroma blocks are the kernel's.
                const int base = form.chroma ? ResidualBlocks::kCb : 0;
                ResidualBlocks coefficients = start, expectedCoefficients = start;
                auto dst = model::bytes(model::dest_extent(form.rows, stride), rng, Fill::Random);
                auto expected = dst;
                for (int r = 0; r < form.rows; ++r)
                    for (int i = 0; i < 16; ++i) {
                        const int k = base + form.at(r, i);
                        // `dst` still holds its old bytes here, since the kernel runs only after
                        // the expected picture is complete.
                        const int under = form.add ? dst[r * stride + i] : 128;
                        expected[r * stride + i] = model::clamp_byte(start.values[k] + under);
                        expectedCoefficients.values[k] = 0;
                    }
                form.fn(dst.data(), coefficients.values + base, stride);
                ASSERT_EQ(model::first_difference(dst, expected, stride), "");
                // The comparison spans all the blocks, so a luma routine that cleared chroma
                // values, or the reverse, fails as well.
                ASSERT_TRUE(std::equal(std::begin(coefficients.values), std::end(coefficients.values),
                                       std::begin(expectedCoefficients.values)));
            }
        }
    }
}

TEST(IntraStore, WorkedCasesAndFieldOrder) {
    // The stored byte is the value plus 128, clamped: -129 gives -1 and becomes 0, and 200 gives
    // 328 and becomes 255.
    for (auto [value, want] : {std::array<int, 2>{-128, 0}, {127, 255}, {-129, 0}, {200, 255}, {0, 128}}) {
        ResidualBlocks c;
        std::fill(std::begin(c.values), std::end(c.values), static_cast<std::int16_t>(value));
        std::uint8_t dst[16 * 16];
        StoreIntraLuma(dst, c.values, 16);
        EXPECT_EQ(dst[0], want);
        EXPECT_EQ(dst[255], want);
    }
    // Field DCT with empty lower blocks: 128 on every odd line.
    ResidualBlocks c;
    // The condition selects values 0 to 63 and 128 to 191, the two upper blocks, which supply the
    // even lines: 50 + 128 = 178. The expected 128 on odd lines depends on a new ResidualBlocks
    // starting at zero.
    for (int k = 0; k < 256; ++k)
        if ((k % 128) < 64) c.values[k] = 50;
    std::uint8_t dst[16 * 16];
    StoreIntraLumaField(dst, c.values, 16);
    for (int r = 0; r < 16; ++r)
        for (int i = 0; i < 16; ++i) ASSERT_EQ(dst[r * 16 + i], r % 2 ? 128 : 178) << r << "," << i;
}

}  // namespace
}  // namespace orvex::pictor
