// Group 0: the portable kernels, the reference for every SIMD twin.
#include <algorithm>
#include <array>

#include "IdctPrimitives.h"
#include "PixelKernels.h"

namespace orvex::pictor::pixels {
namespace {

// Plain integer row operations, passed as V to the kernel templates. A Row is a copy of 16 bytes,
// so a kernel can load from dst, combine and store back to dst without reading bytes it has
// already changed.
struct PortableRow {
    using Row = std::array<std::uint8_t, 16>;

    static Row load(const std::uint8_t* p) {
        Row r;
        std::copy_n(p, 16, r.begin());
        return r;
    }
    static void store(std::uint8_t* p, const Row& r) { std::copy_n(r.begin(), 16, p); }

    static Row avg(const Row& a, const Row& b) {
        Row r;
        // The operands promote to int, so 255 + 255 + 1 = 511 does not wrap and shifts back to
        // 255.
        for (int i = 0; i < 16; ++i) r[i] = static_cast<std::uint8_t>((a[i] + b[i] + 1) >> 1);
        return r;
    }
    static Row avg4(const Row& a, const Row& b, const Row& c, const Row& d) {
        Row r;
        // One rounding over the full sum, not an average of averages: 0, 0, 0, 1 gives 3 >> 2 = 0,
        // while nested avg calls would give 1.
        for (int i = 0; i < 16; ++i) r[i] = static_cast<std::uint8_t>((a[i] + b[i] + c[i] + d[i] + 2) >> 2);
        return r;
    }
    static std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
    // The exact sum clamped to 0..255; a signed 16-bit saturating add
    // followed by unsigned byte saturation gives the same.
    static std::uint8_t take(int base, std::int16_t& value) {
        // The sum is formed in int before clamping: 250 + 10 gives 255, and 5 - 9 gives 0.
        const std::uint8_t out = clamp_byte(base + value);
        // Zeroed only after it is read, so a second pass over the same values would add nothing.
        value = 0;
        return out;
    }

    static Row add_residual(const Row& p, std::int16_t* left, std::int16_t* right) {
        Row r;
        for (int j = 0; j < 8; ++j) {
            r[j] = take(p[j], left[j]);
            r[8 + j] = take(p[8 + j], right[j]);
        }
        return r;
    }
    static Row add_residual_pairs(const Row& p, std::int16_t* cb, std::int16_t* cr) {
        Row r;
        for (int j = 0; j < 8; ++j) {
            r[2 * j] = take(p[2 * j], cb[j]);
            r[2 * j + 1] = take(p[2 * j + 1], cr[j]);
        }
        return r;
    }
    static Row intra(std::int16_t* left, std::int16_t* right) {
        Row r;
        for (int j = 0; j < 8; ++j) {
            r[j] = take(128, left[j]);
            r[8 + j] = take(128, right[j]);
        }
        return r;
    }
    static Row intra_pairs(std::int16_t* cb, std::int16_t* cr) {
        Row r;
        for (int j = 0; j < 8; ++j) {
            r[2 * j] = take(128, cb[j]);
            r[2 * j + 1] = take(128, cr[j]);
        }
        return r;
    }
};

constexpr GroupKernels kPortable = make_group_kernels<PortableRow>();
// Gives column_stage the single-pointer signature its slot needs.
void columns_of_block(std::int16_t* block) { idct::column_stage(block, 8); }
// Filled by position, so the order must follow the fields of IdctForms.
constexpr IdctForms kPortableIdct = {&IdctMmx, &columns_of_block, &idct::finish_rows};

}  // namespace

const GroupKernels& PortableKernels() { return kPortable; }
const IdctForms& PortableIdct() { return kPortableIdct; }

}  // namespace orvex::pictor::pixels
