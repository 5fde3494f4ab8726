// Files inside disc images, read sector by sector from the image.
#include "ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "CdImage.h"
#include "Iso9660.h"

namespace platform::image_files {
namespace {

// Resolves a path inside a disc image through the ISO 9660 code, then serves the file's bytes
// straight from its sectors. open, list and is_directory each go through lookup, which reads the
// volume descriptor again and walks down from the root, so nothing found is kept between calls.
// Form 2 files are presented at their CDXA length, and list repeats the size formula of ImageFile,
// so the two must change together. The reader holds the image by reference and must not outlive
// it, while an ImageFile shares ownership.
iso9660::SectorReader reader_of(const DiscSectors& image) {
    return [&image](std::uint32_t lba, std::uint8_t* out) { return image.read_user(lba, out); };
}

orvex::Result<iso9660::Entry> lookup(const DiscSectors& image, std::string_view inside) {
    auto read = reader_of(image);
    auto volume = iso9660::read_volume(read);
    if (!volume) return volume.error();
    return iso9660::find_entry(read, *volume, inside);
}

// Rounds up to whole sectors: 5000 bytes give (5000 + 2047) / 2048 = 3, and 0 bytes give 0. The
// sum is 64-bit because a size near 4 GiB would wrap in 32.
std::uint32_t sectors_of(const iso9660::Entry& e) {
    return static_cast<std::uint32_t>((std::uint64_t{e.size} + kUserSectorBytes - 1) / kUserSectorBytes);
}

// The XA attribute alone is enough. Without it only a raw image is asked, and only about the
// file's first sector.
bool is_form2(const DiscSectors& image, const iso9660::Entry& e) {
    return !e.directory && (e.form2() || (image.is_raw() && e.size > 0 && image.kind(e.extent) == SectorKind::Mode2Form2));
}

// Writes byte by byte, so the host's byte order does not matter: 7092 (0x1BB4) becomes B4 1B 00
// 00.
void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class ImageFile final : public File {
public:
    ImageFile(std::shared_ptr<const DiscSectors> image, const iso9660::Entry& entry, bool cdxa)
        : m_image(std::move(image)), m_extent(entry.extent), m_sectors(sectors_of(entry)), m_cdxa(cdxa) {
        if (!cdxa) {
            m_size = entry.size;
            return;
        }
        // The length is rebuilt from the sector count, not taken from the entry: 5000 recorded
        // bytes cover 3 sectors, giving 7056 data bytes and a 7100-byte file.
        const std::uint64_t data = std::uint64_t{m_sectors} * kRawSectorBytes;
        m_size = static_cast<std::int64_t>(kCdxaHeaderBytes + data);
        std::memcpy(m_header, "RIFF", 4);
        // A RIFF length leaves out its own tag and length field, so 7100 is stored as 7092.
        put_le32(m_header + 4, static_cast<std::uint32_t>(m_size - 8));
        std::memcpy(m_header + 8, "CDXAfmt ", 8);
        put_le32(m_header + 16, 16);
        // The record has "XA" at its offset 6; without a record the same letters go to 20 + 6 = 26
        // and the other format bytes stay zero.
        if (entry.has_xa) std::memcpy(m_header + 20, entry.xa, 14);
        else std::memcpy(m_header + 26, "XA", 2);
        std::memcpy(m_header + 36, "data", 4);
        put_le32(m_header + 40, static_cast<std::uint32_t>(data));
    }

    // Repeats read_some, which stops at each sector edge. The position moves only over bytes
    // delivered. An error after some bytes returns the short count, and -1 means nothing was read;
    // at or past the end the result is 0.
    std::int64_t read(void* buffer, std::size_t size) override {
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < size && m_position < m_size) {
            const std::size_t n = read_some(out + done, std::min<std::uint64_t>(size - done, m_size - m_position));
            if (n == 0) return done > 0 ? static_cast<std::int64_t>(done) : -1;
            done += n;
            m_position += static_cast<std::int64_t>(n);
        }
        return static_cast<std::int64_t>(done);
    }
    std::int64_t seek(std::int64_t offset, Seek from) override {
        const std::int64_t base = from == Seek::Begin ? 0 : from == Seek::Current ? m_position : m_size;
        // The first test keeps the sum from overflowing, the second refuses a position before the
        // start. A position past the end is accepted.
        if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
        m_position = base + offset;
        return m_position;
    }
    std::int64_t size() const override { return m_size; }
    std::int64_t tell() const override { return m_position; }

private:
    // Reads from the current position up to the end of one sector (or of the
    // header); 0 on a read error.
    std::size_t read_some(std::uint8_t* out, std::size_t size) {
        std::uint64_t at = static_cast<std::uint64_t>(m_position);
        if (m_cdxa && at < kCdxaHeaderBytes) {
            const std::size_t n = std::min<std::size_t>(size, kCdxaHeaderBytes - at);
            std::memcpy(out, m_header + at, n);
            return n;
        }
        // From here the offset counts raw data: position 2400 becomes 2356, which is sector 1,
        // byte 4, so this pass yields at most 2348 bytes.
        if (m_cdxa) at -= kCdxaHeaderBytes;
        const std::size_t sector_bytes = m_cdxa ? kRawSectorBytes : kUserSectorBytes;
        const auto index = static_cast<std::uint32_t>(at / sector_bytes);
        const std::size_t within = at % sector_bytes;
        if (index != m_cached_index) {
            const bool ok = m_cdxa ? m_image->read_raw(m_extent + index, m_sector)
                                   : m_image->read_user(m_extent + index, m_sector);
            if (!ok) return 0;
            m_cached_index = index;
        }
        const std::size_t n = std::min(size, sector_bytes - within);
        std::memcpy(out, m_sector + within, n);
        return n;
    }

    std::shared_ptr<const DiscSectors> m_image;
    std::uint32_t m_extent;
    std::uint32_t m_sectors;
    bool m_cdxa;
    std::int64_t m_size = 0;
    std::int64_t m_position = 0;
    std::uint8_t m_header[kCdxaHeaderBytes] = {};
    std::uint8_t m_sector[kRawSectorBytes] = {};
    // Means no sector is loaded. A 32-bit size divided by 2048 stays far below this value, so no
    // real index equals it.
    std::uint32_t m_cached_index = UINT32_MAX;
};

}  // namespace

std::unique_ptr<File> open(std::shared_ptr<const DiscSectors> image, std::string_view inside) {
    if (!image) return nullptr;
    auto entry = lookup(*image, inside);
    if (!entry || entry->directory) return nullptr;
    // Worked out before the next statement, which moves image away.
    const bool cdxa = is_form2(*image, *entry);
    return std::make_unique<ImageFile>(std::move(image), *entry, cdxa);
}

std::optional<std::vector<DirectoryEntry>> list(const std::shared_ptr<const DiscSectors>& image, std::string_view inside) {
    if (!image) return std::nullopt;
    auto folder = lookup(*image, inside);
    if (!folder || !folder->directory) return std::nullopt;
    auto entries = iso9660::read_directory(reader_of(*image), folder->extent, folder->size);
    if (!entries) return std::nullopt;
    std::vector<DirectoryEntry> out;
    for (const auto& e : *entries) {
        const std::uint64_t size =
            is_form2(*image, e) ? kCdxaHeaderBytes + std::uint64_t{sectors_of(e)} * kRawSectorBytes : e.size;
        out.push_back({e.name, e.directory, true, e.directory ? 0 : size});
    }
    std::sort(out.begin(), out.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](char x, char y) {
                                                return std::tolower(static_cast<unsigned char>(x)) <
                                                       std::tolower(static_cast<unsigned char>(y));
                                            });
    });
    return out;
}

// A read error or a malformed volume also gives nullopt, just like a missing path.
std::optional<bool> is_directory(const std::shared_ptr<const DiscSectors>& image, std::string_view inside) {
    if (!image) return std::nullopt;
    auto entry = lookup(*image, inside);
    if (!entry) return std::nullopt;
    return entry->directory;
}

}  // namespace platform::image_files
