// Sector access to disc images, and the CD sector layout of ECMA-130:
// sync, header, EDC (CRC-32 of polynomial 0x8001801B, bit-reversed) and the
// P and Q Reed-Solomon parity over GF(2^8).
#include "CdImage.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Lookup tables for the Galois-field and CRC steps below. `forward` doubles a byte in GF(2^8),
// `backward` divides by 3 there, and `edc` advances the CRC by one whole byte instead of eight
// single bits.
struct EccTables {
    std::array<std::uint8_t, 256> forward{};
    std::array<std::uint8_t, 256> backward{};
    std::array<std::uint32_t, 256> edc{};
    EccTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            // When bit 7 falls out of the byte, 0x11D folds it back into the field: 0x80 doubles
            // to 0x100, and 0x100 ^ 0x11D is 0x1D.
            const std::uint32_t doubled = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            forward[i] = static_cast<std::uint8_t>(doubled);
            // i ^ doubled is i times 3. Multiplying by 3 maps the 256 bytes one to one, so this
            // fills every slot of `backward` exactly once: for i = 0x80 it sets backward[0x9D] to
            // 0x80.
            backward[i ^ doubled] = static_cast<std::uint8_t>(i);
            std::uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0u);
            edc[i] = crc;
        }
    }
};
const EccTables& tables() {
    // Built on first use; the language makes this initialisation thread-safe, so concurrent
    // readers need no lock.
    static const EccTables t;
    return t;
}

// The CRC starts at zero and is not inverted at the end, so a run of zero bytes gives 0.
std::uint32_t edc(const std::uint8_t* data, std::size_t size) {
    const auto& t = tables();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ t.edc[(crc ^ data[i]) & 0xFF];
    return crc;
}

// Writes the low byte first whatever the byte order of the host: 0x12345678 becomes 78 56 34 12.
void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// One parity family over the 2340 bytes from the header on (offset 12):
// `majors` code words of `minors` symbols each.
void ecc_family(const std::uint8_t* src, std::size_t majors, std::size_t minors, std::size_t major_step,
                std::size_t minor_step, std::uint8_t* parity) {
    const auto& t = tables();
    const std::size_t size = majors * minors;
    for (std::size_t major = 0; major < majors; ++major) {
        // Code words come in pairs that start on neighbouring bytes. For P (step 2) this is simply
        // `major`; for Q (step 86) word 3 starts at 1 * 86 + 1 = 87.
        std::size_t index = (major >> 1) * major_step + (major & 1);
        std::uint8_t a = 0, b = 0;
        for (std::size_t minor = 0; minor < minors; ++minor) {
            const std::uint8_t v = src[index];
            index += minor_step;
            // The Q diagonals run off the end of the area and continue at its start. One
            // subtraction is enough because minor_step is smaller than size.
            if (index >= size) index -= size;
            a ^= v;
            b ^= v;
            // Doubling after each symbol weights earlier symbols with higher powers of 2, while
            // `b` stays the plain XOR of them all.
            a = t.forward[a];
        }
        // Solves for the first parity byte, (2a ^ b) / 3. With the second one, a ^ b, the code
        // word then has both its XOR and its weighted sum equal to zero, which are the two
        // conditions a decoder checks.
        a = t.backward[t.forward[a] ^ b];
        parity[major] = a;
        parity[major + majors] = a ^ b;
    }
}

// P must come before Q. P covers 86 * 24 = 2064 bytes and puts its 172 parity bytes right behind
// them, at 12 + 2064 = 2076; Q covers 52 * 43 = 2236 bytes, which includes those 172.
void ecc(std::uint8_t* sector) {
    ecc_family(sector + 12, 86, 24, 2, 86, sector + 2076);
    ecc_family(sector + 12, 52, 43, 86, 88, sector + 2248);
}

void write_sync_and_header(std::uint32_t lba, std::uint8_t mode, std::uint8_t* sector) {
    sector[0] = 0;
    std::memset(sector + 1, 0xFF, 10);
    sector[11] = 0;
    // Disc addresses count from two seconds (150 frames) before block 0, at 75 frames a second.
    // Block 0 is thus 00:02:00, and block 16 gives 166, or 00:02:16, stored as the BCD bytes 00 02
    // 16.
    const std::uint32_t address = lba + 150;
    auto bcd = [](std::uint32_t v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); };
    sector[12] = bcd(address / (75 * 60));
    sector[13] = bcd((address / 75) % 60);
    sector[14] = bcd(address % 75);
    sector[15] = mode;
}

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes above 0x7F.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "disc.cue" gives "." and "/a/disc.cue" gives "/a". A file in the root gives an empty string,
// which still works once the caller appends "/" and a name.
std::string folder_of(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

// The order is fixed: the EDC covers sync, header and data, so the header goes in first, and the
// parity covers the EDC and the zeroed gap, so it goes last.
void build_mode1_sector(std::uint32_t lba, std::uint8_t* sector) {
    write_sync_and_header(lba, 1, sector);
    put_le32(sector + 2064, edc(sector, 2064));
    // These 8 bytes take part in the parity, so whatever the caller's buffer held there has to be
    // cleared beforehand.
    std::memset(sector + 2068, 0, 8);
    ecc(sector);
}

void encode_mode2_form1(std::uint8_t* sector) {
    // Covers the 8 sub-header bytes and 2048 data bytes. It lies inside the parity area, so it has
    // to be stored before ecc() runs.
    put_le32(sector + 2072, edc(sector + 16, 2056));
    // The header takes no part in Mode 2 parity: computed as zeros.
    std::uint8_t header[4];
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
    ecc(sector);
    std::memcpy(sector + 12, header, 4);
}

// Copying is deleted, so no other object closes these descriptors a second time.
CdImage::~CdImage() {
    for (int fd : m_fds) ::close(fd);
}

bool CdImage::add_file(const std::string& path, std::uint32_t sector_size, bool audio) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Recorded before the checks below, so that the destructor also closes a file that is then
    // refused.
    m_fds.push_back(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A trailing partial sector is dropped: 5000 bytes at 2048 a sector count as 2.
    const auto count = static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size) / sector_size);
    if (count == 0) return false;
    // The new span starts where the previous one ended, which keeps the block addresses of several
    // files contiguous.
    m_spans.push_back({fd, 0, m_sector_count, count, sector_size, audio});
    m_sector_count += count;
    return true;
}

std::unique_ptr<CdImage> CdImage::open(const std::string& path) {
    auto image = std::make_unique<CdImage>();
    // A path without a dot yields an empty extension and is taken as a 2048-byte image, like any
    // extension not matched below.
    const std::string ext = lower(path.substr(path.find_last_of('.') == std::string::npos ? path.size()
                                                                                          : path.find_last_of('.')));
    if (ext == ".cue") {
        std::ifstream cue(path);
        if (!cue) return nullptr;
        // Each FILE is one run of sectors; tracks inside a file change only the
        // sector kind (read from the sector headers), never the sector size.
        std::string line, pending_file;
        bool have_file = false;
        // A FILE line gives no sector size, so opening the file waits for the first TRACK after
        // it. Later tracks of the same file find have_file cleared and add no further span.
        auto flush = [&](std::uint32_t size, bool audio) {
            if (!have_file) return true;
            have_file = false;
            return image->add_file(pending_file, size, audio);
        };
        while (std::getline(cue, line)) {
            std::istringstream words(line);
            std::string keyword;
            words >> keyword;
            keyword = lower(keyword);
            if (keyword == "file") {
                if (have_file) return nullptr;  // a FILE without a TRACK
                auto q1 = line.find('"'), q2 = line.rfind('"');
                std::string name;
                if (q1 != std::string::npos && q2 > q1) name = line.substr(q1 + 1, q2 - q1 - 1);
                else words >> name;
                std::string type = lower(line.substr(q2 == std::string::npos ? line.size() : q2 + 1));
                if (type.find("binary") == std::string::npos) return nullptr;
                // Relative names are resolved against the folder of the cue sheet, not the working
                // directory.
                pending_file = name.empty() || name[0] == '/' ? name : folder_of(path) + "/" + name;
                have_file = true;
            } else if (keyword == "track") {
                std::string number, mode;
                words >> number >> mode;
                mode = lower(mode);
                std::uint32_t size = 0;
                if (mode == "mode1/2048") size = 2048;
                else if (mode == "mode1/2352" || mode == "mode2/2352" || mode == "audio") size = 2352;
                else return nullptr;
                if (have_file && !flush(size, mode == "audio")) return nullptr;
                if (size == 2352) image->m_raw = true;
                if (image->m_spans.empty()) return nullptr;  // a TRACK before any FILE
                const int n = std::atoi(number.c_str());
                // std::atoi gives 0 for text that is not a number, so this refuses that too, and
                // the upper bound keeps the cast to 8 bits exact.
                if (n < 1 || n > 255) return nullptr;
                // Until its INDEX 01 says otherwise a track starts where its file does.
                image->m_tracks.push_back({static_cast<std::uint8_t>(n), image->m_spans.back().first_lba,
                                           mode == "audio"});
            } else if (keyword == "index") {
                std::string number, msf;
                words >> number >> msf;
                unsigned m = 0, s = 0, f = 0;
                char c1 = 0, c2 = 0;
                std::istringstream at(msf);
                if (!(at >> m >> c1 >> s >> c2 >> f) || c1 != ':' || c2 != ':' || s > 59 || f > 74) return nullptr;
                // Other indexes are checked for form but change nothing. The time counts from the
                // start of the file, hence first_lba: 03:25:10 is (3 * 60 + 25) * 75 + 10 = 15385
                // sectors into it.
                if (std::atoi(number.c_str()) == 1 && !image->m_tracks.empty())
                    image->m_tracks.back().start = image->m_spans.back().first_lba + (m * 60 + s) * 75 + f;
            }
        }
        if (have_file || image->m_spans.empty()) return nullptr;
    } else if (ext == ".bin" || ext == ".raw") {
        if (!image->add_file(path, 2352, false)) return nullptr;
        image->m_raw = true;
        image->m_tracks.push_back({1, 0, false});
    } else {
        if (!image->add_file(path, 2048, false)) return nullptr;
        image->m_tracks.push_back({1, 0, false});
    }
    return image;
}

const CdImage::Span* CdImage::find(std::uint32_t lba) const {
    // Comparing the difference with count avoids forming first_lba + count, which could overflow
    // 32 bits.
    for (const Span& s : m_spans)
        if (lba >= s.first_lba && lba - s.first_lba < s.count) return &s;
    return nullptr;
}

bool CdImage::read_stored(const Span& span, std::uint32_t lba, std::uint8_t* out) const {
    // Widened before multiplying: sector 2000000 of 2352 bytes starts at 4704000000, beyond 32
    // bits.
    const std::uint64_t at = span.offset + std::uint64_t{lba - span.first_lba} * span.sector_size;
    std::size_t done = 0;
    while (done < span.sector_size) {
        // pread takes its own offset and leaves the descriptor's position alone, so threads can
        // share the descriptor. It may return fewer bytes than asked, hence the loop; end of file
        // counts as failure.
        ssize_t n = ::pread(span.fd, out + done, span.sector_size - done, static_cast<off_t>(at + done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

SectorKind CdImage::kind(std::uint32_t lba) const {
    const Span* span = find(lba);
    if (!span) return SectorKind::Unreadable;
    if (span->audio) return SectorKind::Audio;
    // Such a sector has no stored header to inspect, and read_raw() presents it as Mode 1.
    if (span->sector_size == 2048) return SectorKind::Mode1;
    std::uint8_t head[24];
    const std::uint64_t at = span->offset + std::uint64_t{lba - span->first_lba} * span->sector_size;
    // 24 bytes reach just far enough: 12 of sync, 4 of header with the mode at 15, and 8 of
    // sub-header.
    if (::pread(span->fd, head, sizeof head, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof head))
        return SectorKind::Unreadable;
    switch (head[15] & 0x03) {
    case 1: return SectorKind::Mode1;
    case 2:
        // A Form 2 sector says so in both copies of its sub-header's submode.
        if ((head[18] & 0x20) && (head[22] & 0x20)) return SectorKind::Mode2Form2;
        return SectorKind::Mode2Form1;
    default: return SectorKind::Unreadable;
    }
}

bool CdImage::read_raw(std::uint32_t lba, std::uint8_t* out) const {
    const Span* span = find(lba);
    if (!span) return false;
    if (span->sector_size == kRawSectorBytes) return read_stored(*span, lba, out);
    // The data goes straight to its final place at offset 16, and the builder then fills in the
    // rest around it. The checksums depend on the data, so the read must come first.
    if (!read_stored(*span, lba, out + 16)) return false;
    build_mode1_sector(lba, out);
    return true;
}

bool CdImage::read_user(std::uint32_t lba, std::uint8_t* out) const {
    const Span* span = find(lba);
    if (!span) return false;
    if (span->sector_size == kUserSectorBytes) return read_stored(*span, lba, out);
    std::uint8_t raw[kRawSectorBytes];
    if (span->audio || !read_stored(*span, lba, raw)) return false;
    const SectorKind k = kind(lba);
    // Mode 1 data follows the 16 bytes of sync and header; Mode 2 Form 1 has 8 sub-header bytes in
    // between, so its data starts at 24.
    if (k == SectorKind::Mode1) std::memcpy(out, raw + 16, kUserSectorBytes);
    else if (k == SectorKind::Mode2Form1) std::memcpy(out, raw + 24, kUserSectorBytes);
    else return false;
    return true;
}

}  // namespace platform
