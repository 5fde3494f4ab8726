/*
 * Finds texts and images in the table a library exports and returns them as UTF-8 or decoded
 * pixels. The public calls reach the table through Find, which gets it from TableOf and searches
 * it, so a rejected table acts like one without entries. Nothing is cached: LoadBitmap decodes the
 * PNG again on each call.
 */
#include "Resources.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "ResourceTable.h"

namespace platform {
namespace {

static_assert(std::endian::native == std::endian::little, "Bitmap pixels are read as BGRA bytes");

const orvex::ResourceTable* TableOf(const Library& library) {
    const auto* table = static_cast<const orvex::ResourceTable*>(library.symbol(orvex::kResourceTableSymbol));
    // Magic and version are tested before count and entries are used, since another layout could
    // put those fields elsewhere.
    if (!table || table->magic != orvex::kResourceTableMagic || table->version != orvex::kResourceTableVersion) {
        return nullptr;
    }
    return table;
}

const orvex::ResourceEntry* Find(const Library& library, orvex::ResourceKind kind, std::uint32_t id) {
    const orvex::ResourceTable* table = TableOf(library);
    if (!table) return nullptr;
    const orvex::ResourceEntry* begin = table->entries;
    const orvex::ResourceEntry* end = begin + table->count;
    auto key = [](const orvex::ResourceEntry& e) { return std::pair(e.kind, e.id); };
    // The binary search needs the entries sorted by kind, then by id. It yields the first entry
    // not below the key, which may be the end or a different entry, hence the two tests that
    // follow.
    const orvex::ResourceEntry* found = std::lower_bound(
        begin, end, std::pair(kind, id), [&](const orvex::ResourceEntry& e, auto k) { return key(e) < k; });
    return found != end && key(*found) == std::pair(kind, id) ? found : nullptr;
}

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::size_t LoadString(const Library& library, std::uint32_t id, char* buffer, std::size_t size) {
    if (size == 0) return 0;
    const orvex::ResourceEntry* entry = Find(library, orvex::ResourceKind::Text, id);
    // One byte is kept for the terminator; size is at least 1 here, so size - 1 cannot wrap. For
    // the bytes 61 C3 A9 and size 3, length starts at 2, where A9 is a continuation byte; it drops
    // to 1, and only 61 is copied.
    std::size_t length = entry ? std::min<std::size_t>(entry->size, size - 1) : 0;
    // A cut that lands inside a character drops that character whole.
    if (entry && length < entry->size) {
        while (length > 0 && IsContinuationByte(entry->data[length])) --length;
    }
    if (length > 0) std::memcpy(buffer, entry->data, length);
    buffer[length] = '\0';
    return length;
}

std::string LoadString(const Library& library, std::uint32_t id) {
    char buffer[kMaxResourceText + 1];
    const std::size_t length = LoadString(library, id, buffer, sizeof buffer);
    return std::string(buffer, length);
}

bool HasString(const Library& library, std::uint32_t id) {
    // Tells a missing text from an empty one; LoadString returns 0 for both.
    return Find(library, orvex::ResourceKind::Text, id) != nullptr;
}

Bitmap LoadBitmap(const Library& library, std::uint32_t id) {
    const orvex::ResourceEntry* entry = Find(library, orvex::ResourceKind::Bitmap, id);
    if (!entry) return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, entry->data, entry->size)) return {};
    // BGRA bytes are 0xAARRGGBB words on this little-endian machine.
    image.format = PNG_FORMAT_BGRA;
    Bitmap bitmap;
    bitmap.width = static_cast<int>(image.width);
    bitmap.height = static_cast<int>(image.height);
    // One 32-bit word holds the four bytes of a pixel. The rows are packed without padding, which
    // the row stride of 0 below tells libpng.
    bitmap.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, bitmap.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return bitmap;
}

bool HasBitmap(const Library& library, std::uint32_t id) {
    // Looks the entry up without decoding it, so a damaged image counts here although LoadBitmap
    // returns an empty one.
    return Find(library, orvex::ResourceKind::Bitmap, id) != nullptr;
}

}  // namespace platform
