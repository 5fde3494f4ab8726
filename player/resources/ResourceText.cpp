/*
 * Turns entries of a resource library into strings, whole numbers and pixmaps, giving back an
 * empty value when nothing usable is found.
 */
#include "ResourceText.h"

#include <QImage>
#include <charconv>
#include <cstring>

#include "Resources.h"

namespace res {
namespace {
constexpr std::size_t kNumberBuffer = 8;  // 7 characters and the terminator
}

std::string LoadLangString(const platform::Library* library, Id id) {
    return library ? platform::LoadString(*library, id) : std::string();
}

QString LoadLangText(const platform::Library* library, Id id) {
    return QString::fromStdString(LoadLangString(library, id));
}

std::optional<int> LoadResInteger(const platform::Library& library, Id id) {
    char buffer[kNumberBuffer];
    const std::size_t length = platform::LoadString(library, id, buffer, sizeof buffer);
    int value = 0;
    auto [end, ec] = std::from_chars(buffer, buffer + length, value);
    // The end check demands that the number fills the whole text: "12" gives 12, while "12px"
    // gives none.
    if (length == 0 || ec != std::errc() || end != buffer + length) return std::nullopt;
    return value;
}

QPixmap LoadResPixmap(const platform::Library& library, Id id) {
    const platform::Bitmap bitmap = platform::LoadBitmap(library, id);
    if (bitmap.empty()) return {};
    // The QImage only borrows the pixels of the local bitmap, so copy() takes data of its own
    // before the bitmap goes away.
    const QImage view(reinterpret_cast<const uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height,
                      bitmap.width * 4, QImage::Format_ARGB32);
    return QPixmap::fromImage(view.copy());
}

}  // namespace res
