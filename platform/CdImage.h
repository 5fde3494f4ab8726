#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Disc images as sector stores: an ISO image (2048-byte user sectors), a raw
// CD image (.bin of 2352-byte sectors, described by its .cue, or alone as one
// Mode 2 track). Logical block address 0 is the first sector of the image.
namespace platform {

enum class SectorKind : std::uint8_t { Audio, Mode1, Mode2Form1, Mode2Form2, Mode2Formless, Unreadable };

inline constexpr std::size_t kUserSectorBytes = 2048;
inline constexpr std::size_t kRawSectorBytes = 2352;
inline constexpr std::size_t kForm2UserBytes = 2324;

// One track of a disc's table of contents: its number (1..), the address
// of its first sector (INDEX 01; a pregap before it belongs to the track
// before) and whether it holds audio.
struct CdTrack {
    std::uint8_t number = 1;
    std::uint32_t start = 0;
    bool audio = false;
};

// Sectors of a disc, by logical block address: what a file system view
// reads from. Safe to call from several threads.
class DiscSectors {
public:
    virtual ~DiscSectors() = default;
    // The 2048 user bytes of a Mode 1 or Mode 2 Form 1 sector (or of a DVD
    // sector); false for any other kind of sector or on an error.
    virtual bool read_user(std::uint32_t lba, std::uint8_t* out) const = 0;
    // The whole 2352-byte CD sector; false where there is none.
    virtual bool read_raw(std::uint32_t lba, std::uint8_t* out) const = 0;
    virtual SectorKind kind(std::uint32_t lba) const = 0;
    // True when the disc is a CD whose Mode 2 sectors may hold Form 2 files.
    virtual bool is_raw() const = 0;
};

// Sectors read from a drive through MMC commands (READ(12), READ CD).
class ScsiDevice;
std::shared_ptr<const DiscSectors> drive_sectors(std::unique_ptr<ScsiDevice> device);

class CdImage final : public DiscSectors {
public:
    // Opens .iso/.img (2048-byte sectors), .cue (with its BINARY files) or a
    // bare .bin (one Mode 2 raw track). Null on a missing file, a cue sheet
    // it cannot follow, or an image that holds no whole sector.
    static std::unique_ptr<CdImage> open(const std::string& path);
    CdImage() = default;  // an empty image: no sectors
    ~CdImage() override;
    CdImage(const CdImage&) = delete;
    CdImage& operator=(const CdImage&) = delete;

    std::uint32_t sector_count() const { return m_sector_count; }
    // True when the sectors are stored raw (a CD image), false for an ISO.
    bool is_raw() const override { return m_raw; }
    // The tracks in disc order: those of the cue sheet, or one data track at
    // 0 for an ISO or a bare .bin. The lead-out follows at sector_count().
    const std::vector<CdTrack>& tracks() const { return m_tracks; }

    // The 2352 bytes of a sector: as stored, or for a 2048-byte image built
    // as a Mode 1 sector (sync, header, data, EDC, ECC). False outside the
    // image or on a read error.
    bool read_raw(std::uint32_t lba, std::uint8_t* out) const override;
    // The 2048 user bytes of a Mode 1 or Mode 2 Form 1 sector; false for any
    // other kind of sector, outside the image or on a read error.
    bool read_user(std::uint32_t lba, std::uint8_t* out) const override;
    SectorKind kind(std::uint32_t lba) const override;

private:
    struct Span {
        int fd;
        std::uint64_t offset;    // of the first sector in the file
        std::uint32_t first_lba;
        std::uint32_t count;
        std::uint32_t sector_size;  // 2048 or 2352
        bool audio;
    };
    const Span* find(std::uint32_t lba) const;
    bool read_stored(const Span& span, std::uint32_t lba, std::uint8_t* out) const;
    bool add_file(const std::string& path, std::uint32_t sector_size, bool audio);

    std::vector<int> m_fds;
    std::vector<Span> m_spans;
    std::vector<CdTrack> m_tracks;
    std::uint32_t m_sector_count = 0;
    bool m_raw = false;
};

// Fills in the sync pattern, header (address as minutes, seconds and frames
// of lba + 150), EDC and ECC of a Mode 1 sector whose 2048 data bytes are
// at offset 16.
void build_mode1_sector(std::uint32_t lba, std::uint8_t* sector);
// Computes the EDC and ECC of a Mode 2 Form 1 sector (sub-header at 16, data
// at 24) in place; sync and header are left as they are.
void encode_mode2_form1(std::uint8_t* sector);

}  // namespace platform
