#include "GlyphMatch.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "GlyphTable.h"

namespace orvex::pictor::captions {
namespace {

constexpr int kCoarseGrid = kShapeGrid / 2;
// The geometry and each 2 x 2 block of shape cells summed: for any two
// glyphs, the squared distance of the geometry plus a quarter of that of
// the block sums is at most their whole distance, at a third of the cost.
constexpr int kBoundCount = kGeometryFeatureCount + kCoarseGrid * kCoarseGrid;
constexpr float kBlockShare = 0.25f;

std::array<float, kBoundCount> BoundFeatures(const float* features) {
    std::array<float, kBoundCount> b{};
    for (int k = 0; k < kGeometryFeatureCount; ++k) b[static_cast<std::size_t>(k)] = features[k];
    for (int y = 0; y < kShapeGrid; ++y)
        for (int x = 0; x < kShapeGrid; ++x)
            b[static_cast<std::size_t>(kGeometryFeatureCount + (y / 2) * kCoarseGrid + x / 2)] +=
                features[kGeometryFeatureCount + y * kShapeGrid + x];
    return b;
}

// The bound features of every prototype, feature by feature, so that the
// bounds of all prototypes are taken in one straight pass.
struct Bounds {
    std::array<std::vector<float>, kBoundCount> columns;
    Bounds() {
        for (auto& c : columns) c.resize(static_cast<std::size_t>(kGlyphPrototypeCount));
        for (int p = 0; p < kGlyphPrototypeCount; ++p) {
            const auto b = BoundFeatures(kGlyphPrototypes[p].features);
            for (int k = 0; k < kBoundCount; ++k) columns[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)] = b[static_cast<std::size_t>(k)];
        }
    }
};

const Bounds& PrototypeBounds() {
    static const Bounds bounds;
    return bounds;
}

float Distance(const GlyphFeatures& f, const GlyphPrototype& proto, float limit) {
    float d = 0;
    for (int k = 0; k < kGeometryFeatureCount; ++k) {
        const float diff = f[static_cast<std::size_t>(k)] - proto.features[k];
        d += diff * diff;
    }
    for (int i = kGeometryFeatureCount; i < kGlyphFeatureCount && d < limit; i += kShapeGrid)
        for (int k = i; k < i + kShapeGrid; ++k) {
            const float diff = f[static_cast<std::size_t>(k)] - proto.features[k];
            d += diff * diff;
        }
    return d;
}

}  // namespace

GlyphMatch MatchGlyph(const GlyphFeatures& features, std::string_view only) {
    const Bounds& bounds = PrototypeBounds();
    const auto mine = BoundFeatures(features.data());
    const std::size_t n = static_cast<std::size_t>(kGlyphPrototypeCount);
    thread_local std::vector<float> bound;
    bound.assign(n, 0.0f);
    for (int k = 0; k < kBoundCount; ++k) {
        const float v = mine[static_cast<std::size_t>(k)];
        const float weight = k < kGeometryFeatureCount ? 1.0f : kBlockShare;
        const float* column = bounds.columns[static_cast<std::size_t>(k)].data();
        float* out = bound.data();
        for (std::size_t p = 0; p < n; ++p) {
            const float diff = v - column[p];
            out[p] += weight * diff * diff;
        }
    }
    auto wanted = [&](int p) { return only.empty() || only.find(kGlyphPrototypes[p].label) != std::string_view::npos; };
    // The prototype of least bound first, for a near best at once; then
    // every other whose bound is below the best so far.
    GlyphMatch best{0, std::numeric_limits<float>::max()};
    int seed = -1;
    for (std::size_t p = 0; p < n; ++p)
        if ((seed < 0 || bound[p] < bound[static_cast<std::size_t>(seed)]) && wanted(static_cast<int>(p))) seed = static_cast<int>(p);
    if (seed < 0) return best;
    best = {kGlyphPrototypes[seed].label, Distance(features, kGlyphPrototypes[seed], best.distance)};
    for (std::size_t p = 0; p < n; ++p) {
        if (bound[p] >= best.distance || static_cast<int>(p) == seed || !wanted(static_cast<int>(p))) continue;
        const float d = Distance(features, kGlyphPrototypes[p], best.distance);
        if (d < best.distance) best = {kGlyphPrototypes[p].label, d};
    }
    return best;
}

}  // namespace orvex::pictor::captions
