/*
 * Compares a character's features with the reference records of the classes the caller allows and
 * returns the label of the nearest. The candidate lists come from labels or from a range of class
 * numbers, and one list serves both record sets.
 */
#include "Matching.h"

#include "ClassLabels.h"
#include "ReferenceTable.h"

namespace orvex::pictor::captions {

References::References() : records_(kReferenceCount) {
    for (int i = 0; i < kReferenceCount; ++i)
        for (int f = 0; f < kFeatureCount; ++f)
            records_[static_cast<std::size_t>(i)][static_cast<std::size_t>(f)] = static_cast<float>(kReferenceTable[i][f]);
}

Label MatchCandidates(const References& refs, const Features& features, const std::vector<int>& classes) {
    // A distance above 3000 is no match. If no candidate comes within it, the label returned keeps
    // code 0 and `matched` false.
    constexpr float kStart = 3000;
    float best[2] = {kStart, kStart};
    int chosen[2] = {-1, -1};
    for (int set = 0; set < 2; ++set)
        for (int cls : classes) {
            // Both sets share the class numbers; the second set's records start kClassCount
            // further on.
            const Features& r = refs.Record(set * kClassCount + cls);
            float d = 0;
            for (int f = 0; f < kFeatureCount; ++f) {
                const float diff = features[static_cast<std::size_t>(f)] - r[static_cast<std::size_t>(f)];
                d += diff * diff;
            }
            if (d <= best[set]) {
                best[set] = d;
                chosen[set] = cls;
            }
        }
    Label label;
    // On equal distances the first set wins. A squared distance of 120 gives a score of 1.2.
    const bool second = best[0] > best[1];
    const int set = second ? 1 : 0;
    if (chosen[set] < 0) return label;
    label.code = ClassLabel(chosen[set]);
    label.score = best[set] * 0.01f;
    label.matched = true;
    label.secondSet = second;
    return label;
}

std::vector<int> CandidatesByLabel(std::initializer_list<std::uint8_t> labels) {
    std::vector<int> classes;
    // A label listed twice only repeats its classes, which leaves the match unchanged.
    for (std::uint8_t code : labels) {
        const std::vector<int> of = ClassesOf(code);
        classes.insert(classes.end(), of.begin(), of.end());
    }
    return classes;
}

std::vector<int> ClassRange(int first, int last) {
    std::vector<int> classes;
    for (int i = first; i <= last; ++i) classes.push_back(i);
    return classes;
}

}  // namespace orvex::pictor::captions
