#pragma once
// The presenter's read-ahead at normal and slow speed. In file mode it holds
// 2048-byte blocks of the item's file; in disc mode whole raw 2352-byte
// sectors, which it cuts into a continuous stream of 2048-byte packs: sync,
// header and subheader bytes stay in, the splitter finds the MPEG start
// codes itself. One thread at a time: the presenter hands the ring to one
// step or operation at a time.
#include <cstdint>
#include <vector>

class IDiscManager;
namespace platform {
class File;
}

namespace cdstage {

inline constexpr std::uint32_t kBlockSize = 2048;
inline constexpr std::uint32_t kRawSectorSize = 2352;

// A pack handed out: its bytes stay valid until the ring is read or
// filled again. Only the item's last pack may be shorter than a block.
struct Pack {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    explicit operator bool() const { return size != 0; }
};

class RawSectorRing {
public:
    RawSectorRing(std::uint32_t capacity, bool disc_mode, IDiscManager* disc);

    void clear();
    std::uint32_t capacity() const { return m_capacity; }
    std::uint32_t used() const { return m_used; }
    std::uint32_t free_slots() const { return m_capacity - m_used; }
    bool empty() const { return m_used == 0; }
    bool full() const { return m_used >= m_capacity; }
    std::uint32_t carry() const { return m_carry; }
    std::uint32_t write_slot() const { return m_write; }

    // File mode: reads up to n blocks (cut to the free slots, and to
    // `limit` bytes) from the file's position, in one read up to the
    // store's end and one from slot 0. A last block shorter than 2048 bytes
    // is kept with its length. True on a short read (the file or the limit
    // ended, or the read failed) or without a block store; *got counts the
    // blocks committed.
    bool read_from_file(platform::File& file, std::uint32_t n, std::uint64_t limit, std::uint32_t* got);
    // Disc mode: reads up to n raw sectors from `first` (cut to the free
    // slots), one disc read per run. A run that fails is not committed, and
    // nothing after it is read. True when a read failed (or without a
    // sector store or disc manager); *got counts the sectors committed.
    bool read_from_disc(std::uint32_t first, std::uint32_t n, std::uint32_t* got);

    // File mode: the block at the read slot, or an empty pack.
    Pack next_block();
    // Disc mode: the next 2048 bytes of the sector stream, or an empty pack
    // when the ring and the carry hold less.
    Pack next_pack();
    // Disc mode, once nothing more will be read: what is left of the carry
    // (less than a pack) as the stream's last pack; empty when none is.
    Pack take_rest();

    // Disc mode: sectors committed since the last clear that do not start
    // with the sync pattern every raw CD sector has (zeroed or overwritten).
    std::uint32_t sectors_without_sync() const { return m_without_sync; }

    // Tests: the next slot to be written.
    void set_write_slot(std::uint32_t slot) { m_write = m_read = slot % m_capacity; }

private:
    std::uint8_t* slot(std::uint32_t index, std::uint32_t size) { return m_store.data() + std::size_t{index} * size; }
    void commit(std::uint32_t count);

    std::uint32_t m_capacity;
    bool m_disc_mode;
    IDiscManager* m_disc;
    std::vector<std::uint8_t> m_store;       // capacity x 2048 (file) or x 2352 (disc)
    std::vector<std::uint32_t> m_lengths;    // file mode: bytes held by each slot
    std::uint32_t m_write = 0, m_read = 0, m_used = 0;
    std::uint8_t m_carry_bytes[kRawSectorSize + kBlockSize] = {};
    std::uint8_t m_pack[kBlockSize] = {};
    std::uint32_t m_carry = 0;
    std::uint32_t m_without_sync = 0;
};

}  // namespace cdstage
