// Recognition of arbitrary images: the first two bytes give the width and
// height (1-256 and 1-128), the rest fills the pixel values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CaptionRecognizer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int width = 1 + data[0];
    const int height = 1 + (data[1] & 0x7F);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * height, 0);
    for (std::size_t i = 0; i < image.size() && i + 2 < size; ++i) image[i] = data[i + 2];
    static orvex::pictor::captions::CaptionRecognizer recognizer;
    std::vector<std::string> lines;
    recognizer.Recognize(image.data(), width, height, lines);
    for (const std::string& line : lines)
        if (line.size() >= 500 || line.empty() || line.back() != '\n') __builtin_trap();
    return 0;
}
