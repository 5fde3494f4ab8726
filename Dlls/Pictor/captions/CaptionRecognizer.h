#pragma once
// Recognition of subtitle text: a grey image of one subtitle in, one text
// line per line of text out. The recogniser keeps, from call to call, the
// statistics that tune space detection and the line distances that
// correct lines whose guides cannot be read. Single-threaded; the caller
// serialises calls.
#include <cstdint>
#include <string>
#include <vector>

#include "LineGuides.h"
#include "Matching.h"

namespace orvex::pictor::captions {

class CaptionRecognizer {
public:
    CaptionRecognizer() = default;

    // `image` holds width x height values, row after row; 0 is the usual
    // background. With `upright` slanted lines are straightened first.
    // Each line ends with "\n". False when a limit is passed or the image
    // is unusable; the reason goes to the debug output.
    bool Recognize(const std::uint16_t* image, int width, int height, std::vector<std::string>& lines,
                   bool upright = true);

    // The threshold, in blank columns, above which a gap is a space.
    int SpaceThreshold() const { return spaceThreshold_; }
    int Recognitions() const { return recognitions_; }

private:
    void MarkSpaces(const std::vector<TextLine>& lines, std::vector<Character>& characters);

    References refs_;
    GlobalDistances global_;
    int recognitions_ = 0;
    int spaceThreshold_ = 5;
    double spaceShareSum_ = 0;
    double meanGapSum_ = 0;
};

}  // namespace orvex::pictor::captions
