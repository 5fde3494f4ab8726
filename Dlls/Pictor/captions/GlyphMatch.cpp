#include "GlyphMatch.h"

#include <limits>

#include "GlyphTable.h"

namespace orvex::pictor::captions {

GlyphMatch MatchGlyph(const GlyphFeatures& features, std::string_view only) {
    GlyphMatch best{0, std::numeric_limits<float>::max()};
    for (int p = 0; p < kGlyphPrototypeCount; ++p) {
        const GlyphPrototype& proto = kGlyphPrototypes[p];
        if (!only.empty() && only.find(proto.label) == std::string_view::npos) continue;
        // The geometry comes first: most prototypes are left after it.
        float d = 0;
        int i = 0;
        for (; i < kGlyphFeatureCount && d < best.distance; i += 4)
            for (int k = i; k < i + 4; ++k) {
                const float diff = features[static_cast<std::size_t>(k)] - proto.features[k];
                d += diff * diff;
            }
        if (i >= kGlyphFeatureCount && d < best.distance) best = {proto.label, d};
    }
    return best;
}

}  // namespace orvex::pictor::captions
