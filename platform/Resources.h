#pragma once
// Texts and images of a resource library (a language library or a skin),
// read by numeric id from the table the library exports. A library without
// that table reads as empty. Safe from any thread: nothing here keeps state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Library.h"

namespace platform {

// The longest text a plain load returns: texts are read into 1024-byte
// buffers with their terminator.
inline constexpr std::size_t kMaxResourceText = 1023;

// Copies text `id` into buffer (UTF-8, terminated) and returns its length
// in bytes. A text longer than size - 1 bytes is cut at the last character
// boundary that fits, never inside a UTF-8 sequence. A missing id gives the
// empty text (0). Nothing is written when size is 0.
std::size_t LoadString(const Library& library, std::uint32_t id, char* buffer, std::size_t size);
// The same into a string of at most kMaxResourceText bytes.
std::string LoadString(const Library& library, std::uint32_t id);
// Whether the library holds text `id` (an empty text counts).
bool HasString(const Library& library, std::uint32_t id);

// A decoded image: width x height pixels, rows top to bottom, each pixel
// 0xAARRGGBB (not premultiplied).
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool empty() const { return pixels.empty(); }
};

// Image `id` decoded; empty when the id is missing or the image is damaged.
Bitmap LoadBitmap(const Library& library, std::uint32_t id);
// Whether the library holds image `id`.
bool HasBitmap(const Library& library, std::uint32_t id);

}  // namespace platform
