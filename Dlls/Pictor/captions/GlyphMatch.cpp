#include "GlyphMatch.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "GlyphTable.h"

namespace orvex::pictor::captions {

namespace {

bool Wanted(char label, std::string_view only) { return only.empty() || only.find(label) != std::string_view::npos; }

float GeometryDistance(const GlyphFeatures& f, const GlyphPrototype& p) {
    float d = 0;
    for (int k = 0; k < kGeometryFeatureCount; ++k) {
        const float diff = f[static_cast<std::size_t>(k)] - p.features[k];
        d += diff * diff;
    }
    return d;
}

// The whole distance, given up once it reaches `bound`.
float Distance(const GlyphFeatures& f, const GlyphPrototype& p, float bound) {
    float d = GeometryDistance(f, p);
    for (int i = kGeometryFeatureCount; i < kGlyphFeatureCount && d < bound; i += kShapeGrid)
        for (int k = i; k < i + kShapeGrid; ++k) {
            const float diff = f[static_cast<std::size_t>(k)] - p.features[k];
            d += diff * diff;
        }
    return d;
}

// The prototypes by label, with each label's mean: a glyph is compared
// with the prototypes of the labels whose means lie nearest only.
struct LabelIndex {
    struct Group {
        char label = 0;
        GlyphFeatures mean{};
        std::vector<int> prototypes;
    };
    std::vector<Group> groups;
    LabelIndex() {
        for (int p = 0; p < kGlyphPrototypeCount; ++p) {
            const char label = kGlyphPrototypes[p].label;
            auto it = std::find_if(groups.begin(), groups.end(), [label](const Group& g) { return g.label == label; });
            if (it == groups.end()) it = groups.insert(groups.end(), Group{label, {}, {}});
            it->prototypes.push_back(p);
            for (int k = 0; k < kGlyphFeatureCount; ++k) it->mean[static_cast<std::size_t>(k)] += kGlyphPrototypes[p].features[k];
        }
        for (Group& g : groups)
            for (float& v : g.mean) v /= static_cast<float>(g.prototypes.size());
    }
};

const LabelIndex& Index() {
    static const LabelIndex index;
    return index;
}

}  // namespace

GlyphMatch MatchGlyph(const GlyphFeatures& features, std::string_view only) {
    // Labels nearest by their means; their prototypes are compared.
    constexpr std::size_t kLabelsCompared = 25;
    const LabelIndex& index = Index();
    std::array<std::pair<float, int>, kLabelsCompared> nearest;
    nearest.fill({std::numeric_limits<float>::max(), -1});
    for (std::size_t g = 0; g < index.groups.size(); ++g) {
        const LabelIndex::Group& group = index.groups[g];
        if (!Wanted(group.label, only)) continue;
        float d = 0;
        for (int k = 0; k < kGlyphFeatureCount; ++k) {
            const float diff = features[static_cast<std::size_t>(k)] - group.mean[static_cast<std::size_t>(k)];
            d += diff * diff;
        }
        if (d >= nearest.back().first) continue;
        nearest.back() = {d, static_cast<int>(g)};
        std::sort(nearest.begin(), nearest.end());
    }
    GlyphMatch best{0, std::numeric_limits<float>::max()};
    for (const auto& [distance, g] : nearest) {
        if (g < 0) break;
        for (int p : index.groups[static_cast<std::size_t>(g)].prototypes) {
            const float d = Distance(features, kGlyphPrototypes[p], best.distance);
            if (d < best.distance) best = {kGlyphPrototypes[p].label, d};
        }
    }
    return best;
}

}  // namespace orvex::pictor::captions
