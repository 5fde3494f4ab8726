#pragma once
// Writes one skin: every image the skin control table names, drawn over
// the panel below the control, as PNG files in a folder, and the manifest
// that lists them with every control's position.
#include <QString>

#include "Style.h"

namespace skingen {

// Throws std::runtime_error when a file cannot be written.
void WriteSkin(const Style& style, const QString& folder);

// The language library's two images (a banner and a picture) for a
// language ("ja" or "en"), and their manifest.
void WriteLanguageArt(const QString& language, const QString& folder);

}  // namespace skingen
