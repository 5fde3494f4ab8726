#pragma once
// Reading the program's texts, numbers and images from a resource library.
#include <QPixmap>
#include <QString>
#include <optional>
#include <string>

#include "Library.h"
#include "ResourceIds.h"

namespace res {

// Text `id` of the language library, at most 1023 bytes; empty when the id
// is missing or there is no library.
std::string LoadLangString(const platform::Library* library, Id id);
QString LoadLangText(const platform::Library* library, Id id);

// The number stored as text `id` (at most 7 characters, as the skins keep
// control positions); none when it is missing or not a whole number.
std::optional<int> LoadResInteger(const platform::Library& library, Id id);

// Image `id` of a skin or language library; null when it is missing.
QPixmap LoadResPixmap(const platform::Library& library, Id id);

}  // namespace res
