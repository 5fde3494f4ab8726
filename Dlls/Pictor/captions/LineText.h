#pragma once
// Writing a recognised line: labels and their parts into text, spaces
// where marked, the line's end; bounded to the line buffer's size.
#include <string>

#include "Glyphs.h"

namespace orvex::pictor::captions {

// At most kLineTextBytes - 1 characters, always ending with "\n".
std::string LineText(const TextLine& line, const std::vector<Character>& characters);

}  // namespace orvex::pictor::captions
