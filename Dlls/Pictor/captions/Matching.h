#pragma once
// Nearest-neighbour matching of a character's features against the
// reference records of a list of candidate classes.
#include <initializer_list>
#include <vector>

#include "Glyphs.h"

namespace orvex::pictor::captions {

// The loaded references: 292 records, set 1 then set 2.
class References {
public:
    // Loads the built-in table.
    References();
    const Features& Record(int i) const { return records_[static_cast<std::size_t>(i)]; }

private:
    std::vector<Features> records_;
};

// For each set the candidate at the smallest squared distance (the later
// one on a tie); set 2's when set 1's best is farther. Score = distance x
// 0.01.
Label MatchCandidates(const References& refs, const Features& features, const std::vector<int>& classes);

// Candidate lists by label: every class of each label listed.
std::vector<int> CandidatesByLabel(std::initializer_list<std::uint8_t> labels);
// Classes first..last of the table.
std::vector<int> ClassRange(int first, int last);

}  // namespace orvex::pictor::captions
