/*
 * Turns manifest files into one checked, sorted list of entries. ReadManifests walks the lines and
 * hands each entry line to ParseLine, which splits off the keyword and id and then checks the rest
 * by keyword. The helpers throw plain messages without a position; ReadManifests catches them and
 * adds the manifest's path and line number. The first fault ends the whole run, so a caller gets
 * either the full list or an exception.
 */
#include "Manifest.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace rescompile {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::size_t kMaxNumberChars = 7;

std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it stands.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: throw std::runtime_error(std::string("unknown escape \\") + text[i]);
        }
    }
    return out;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::uint32_t ParseId(std::string_view word) {
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), id);
    // The number must fill the whole word: "12x" stops at the x and is refused, and so is the
    // empty word left by a doubled space.
    if (ec != std::errc() || end != word.data() + word.size()) {
        throw std::runtime_error("bad id \"" + std::string(word) + "\"");
    }
    return id;
}

// Splits off the next word (up to one space); the rest follows the space.
std::pair<std::string_view, std::string_view> NextWord(std::string_view line) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {line, {}};
    return {line.substr(0, space), line.substr(space + 1)};
}

ManifestEntry ParseLine(std::string_view line, const std::filesystem::path& folder) {
    auto [keyword, rest] = NextWord(line);
    auto [id_word, value] = NextWord(rest);
    // The id is parsed before the keyword is looked at, so a line with both wrong reports the id.
    // Text is the starting kind; only a bitmap changes it.
    ManifestEntry entry{orvex::ResourceKind::Text, ParseId(id_word), {}, {}};
    if (keyword == "text") {
        entry.bytes = Unescape(value);
        if (!IsUtf8(entry.bytes)) throw std::runtime_error("text is not UTF-8");
    } else if (keyword == "number") {
        int number = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        // The value is parsed only to check it, and its own characters are stored. The limit
        // counts a minus sign: "-123456" fits, "-1234567" does not.
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
            value.size() > kMaxNumberChars) {
            throw std::runtime_error("bad number \"" + std::string(value) + "\"");
        }
        entry.bytes = std::string(value);
    } else if (keyword == "bitmap") {
        entry.kind = orvex::ResourceKind::Bitmap;
        // An absolute path in the manifest replaces the folder instead of being appended to it.
        entry.file = folder / std::string(value);
        entry.bytes = ReadFile(entry.file);
        if (!entry.bytes.starts_with(kPngSignature)) throw std::runtime_error(entry.file.string() + " is not PNG");
    } else {
        throw std::runtime_error("unknown entry \"" + std::string(keyword) + "\"");
    }
    return entry;
}

}  // namespace

bool IsUtf8(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte's top bits give the sequence length: 0xC3 >> 5 is 0x6, so 2; 0xE2 >> 4 is
        // 0xE, so 3. A stray continuation byte such as 0x80 matches no pattern and gives 0.
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || (length == 2 && lead < 0xC2) || i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::vector<ManifestEntry> ReadManifests(const std::vector<std::filesystem::path>& manifests) {
    std::vector<ManifestEntry> entries;
    // Shared by all the manifests, so an id repeated in a second file is caught too.
    std::set<std::pair<orvex::ResourceKind, std::uint32_t>> seen;
    for (const std::filesystem::path& manifest : manifests) {
        std::ifstream in(manifest);
        if (!in) throw std::runtime_error("cannot read " + manifest.string());
        std::string line;
        // Skipped lines are counted as well, which keeps the reported number equal to the line's
        // place in the file.
        for (int number = 1; std::getline(in, line); ++number) {
            if (line.empty() || line[0] == '#') continue;
            try {
                ManifestEntry entry = ParseLine(line, manifest.parent_path());
                if (!seen.insert({entry.kind, entry.id}).second) {
                    throw std::runtime_error("id " + std::to_string(entry.id) + " given twice");
                }
                entries.push_back(std::move(entry));
            } catch (const std::exception& e) {
                throw std::runtime_error(manifest.string() + ":" + std::to_string(number) + ": " + e.what());
            }
        }
    }
    // No two entries share both kind and id by now, so the result does not depend on the order of
    // the manifests.
    std::sort(entries.begin(), entries.end(), [](const ManifestEntry& a, const ManifestEntry& b) {
        return std::pair(a.kind, a.id) < std::pair(b.kind, b.id);
    });
    return entries;
}

}  // namespace rescompile
