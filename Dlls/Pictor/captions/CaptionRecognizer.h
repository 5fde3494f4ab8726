#pragma once
// Recognition of subtitle text: a grey image of one subtitle in, one text
// line per line of text out. The recogniser keeps, from call to call, the
// body height (the height of the capitals) of the lines it has read, for
// lines that show only small letters. Single-threaded; the caller
// serialises calls.
#include <cstdint>
#include <string>
#include <vector>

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

    int Recognitions() const { return recognitions_; }

private:
    int recognitions_ = 0;
    int knownBody_ = 0;
};

}  // namespace orvex::pictor::captions
