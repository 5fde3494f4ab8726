#pragma once
// A resource manifest: one entry a line, blank lines and lines starting
// with '#' ignored.
//   text <id> <text>      the rest of the line; \n, \t and \\ are escapes
//   number <id> <value>   a decimal integer of at most 7 characters
//   bitmap <id> <file>    a PNG file, relative to the manifest's folder
// Texts and numbers share the text ids; bitmaps have ids of their own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ResourceTable.h"

namespace rescompile {

struct ManifestEntry {
    orvex::ResourceKind kind;
    std::uint32_t id;
    std::string bytes;  // the text, or the PNG file's contents
    std::filesystem::path file;  // the image file (bitmaps only)
};

// The entries of all the manifests, sorted by kind and id. Throws
// std::runtime_error naming the file and line of the first fault (bad
// syntax, an id given twice, a text that is not UTF-8, a number that is not
// one, an image that is not PNG).
std::vector<ManifestEntry> ReadManifests(const std::vector<std::filesystem::path>& manifests);

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(const std::string& bytes);

}  // namespace rescompile
