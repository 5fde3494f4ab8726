// Prints what the caption recognition reads in every subtitle unit of a
// program stream (sub-stream 0x20), one unit after another.
#include <cstdio>

#include "CaptionRecognizer.h"
#include "SpuFile.h"
#include "SubtitlePalette.h"

int main(int argc, char** argv) {
    using namespace orvex::captions_tools;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.mpg\n", argv[0]);
        return 2;
    }
    orvex::pictor::captions::CaptionRecognizer recognizer;
    for (const SubtitleBitmap& unit : ReadSubtitleBitmaps(argv[1])) {
        int stride = 0;
        const auto image = LumaImage(unit, kSubtitleLuma, &stride);
        std::vector<std::string> lines;
        if (!recognizer.Recognize(image.data(), stride, unit.height, lines)) std::printf("(failed)\n");
        for (const auto& l : lines) std::fputs(l.c_str(), stdout);
        std::printf("--\n");
    }
    return 0;
}
