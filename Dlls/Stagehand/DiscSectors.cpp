/*
 * Presents the disc as one seekable file. A byte position is the only state that changes: seek
 * sets it, and read turns it into a sector number and advances it by what was read. The disc
 * manager and the lock are borrowed, so both must outlive the file.
 */
#include "DiscSectors.h"

#include <limits>

#include "CriticalSection.h"
#include "IDiscManager.h"
#include "PackClassifier.h"

namespace stagehand {
namespace {

class DiscSectors final : public platform::File {
public:
    DiscSectors(IDiscManager* disc, platform::CriticalSection* lock) : m_disc(disc), m_lock(lock) {}

    std::int64_t read(void* buffer, std::size_t size) override {
        std::uint64_t sectors = size / kSectorSize;
        if (sectors == 0) return 0;
        if (m_position % kSectorSize != 0) return -1;
        std::uint64_t first = static_cast<std::uint64_t>(m_position) / kSectorSize;
        // Keeps the casts in read_sectors from cutting a sector number or count short. A refused
        // read leaves the position where it was.
        if (first + sectors > 0xFFFFFFFFull || sectors > 0xFFFF) return -1;
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::uint64_t done = 0;
        // With the sixth of eight sectors bad, the retry yields five, 10240 bytes. The next read
        // then starts on the bad sector and returns -1 if it still fails.
        if (read_sectors(first, out, sectors)) {
            done = sectors;
        } else {
            // A failed batch is read sector by sector up to the first bad one.
            while (done < sectors && read_sectors(first + done, out + done * kSectorSize, 1)) ++done;
        }
        if (done == 0) return -1;
        std::int64_t bytes = static_cast<std::int64_t>(done * kSectorSize);
        m_position += bytes;
        return bytes;
    }
    std::int64_t seek(std::int64_t offset, platform::Seek from) override {
        std::int64_t base = from == platform::Seek::Current ? m_position : 0;
        // The end is not known, so a seek from it is refused. Alignment is checked only later, in
        // read.
        if (from == platform::Seek::End || base + offset < 0) return -1;
        m_position = base + offset;
        return m_position;
    }
    std::int64_t size() const override { return std::numeric_limits<std::int64_t>::max(); }
    std::int64_t tell() const override { return m_position; }

private:
    // Inside the caller's disc-access lock, when there is one.
    bool read_sectors(std::uint64_t first, std::uint8_t* out, std::uint64_t count) {
        // Held for one disc call at a time, so other users of the lock can get in between
        // single-sector retries.
        if (m_lock) m_lock->enter();
        bool ok = m_disc->Read(static_cast<std::uint32_t>(first), out, static_cast<std::uint32_t>(count)) == 0;
        if (m_lock) m_lock->leave();
        return ok;
    }

    IDiscManager* m_disc;
    platform::CriticalSection* m_lock;
    std::int64_t m_position = 0;
};

}  // namespace

std::unique_ptr<platform::File> open_disc_sectors(IDiscManager* disc, platform::CriticalSection* lock) {
    if (!disc) return nullptr;
    return std::make_unique<DiscSectors>(disc, lock);
}

}  // namespace stagehand
