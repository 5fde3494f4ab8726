// The raw sector ring on its own: run splitting at the store's end, the
// cut to free slots, the re-cutting of raw sectors into packs, failed disc
// runs, and short last blocks of a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "File.h"
#include "IDiscManager.h"
#include "RawSectorRing.h"

using namespace cdstage;

namespace {

// Multiplying by the odd 131 gives any two sectors less than 256 apart a different byte at the
// same offset. `offset * 7` alone repeats every 256 bytes, so `offset >> 8` is added: bytes 2048
// apart in one sector then differ by 8, and a pack cut one block off does not compare equal.
std::uint8_t raw_byte(std::uint32_t sector, std::uint32_t offset) {
    return static_cast<std::uint8_t>(sector * 131 + offset * 7 + (offset >> 8));
}

// Raw sectors whose bytes depend on their number; sectors in `failing`
// fail every read that touches them.
class FakeDisc final : public IDiscManager {
public:
    // Holds failed requests too, since `ReadRaw` logs before it looks at `failing`; the tests read
    // from it how the ring split a request.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;  // (first, count)
    std::set<std::uint32_t> failing;

    std::uint32_t ReadRaw(std::uint32_t sector, void* buffer, std::uint32_t count) override {
        reads.emplace_back(sector, count);
        // The whole range is checked before a byte is copied, so one bad sector fails the complete
        // run and leaves the buffer as it was.
        for (std::uint32_t i = 0; i < count; ++i)
            if (failing.count(sector + i)) return 18;
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < count; ++i)
            for (std::uint32_t b = 0; b < kRawSectorSize; ++b) out[i * kRawSectorSize + b] = raw_byte(sector + i, b);
        return 0;
    }
    // From here on the overrides only satisfy the interface, with fixed answers and no state
    // behind them.
    std::uint32_t GetLastError() override { return 0; }
    std::uint32_t GetNumberOfDrives(std::int32_t*) override { return 0; }
    std::uint32_t GetDriveLetter(std::uint32_t, char*) override { return 0; }
    std::uint32_t GetDriveIndex(std::int32_t*) override { return 0; }
    std::uint32_t GetCurrentDriveLetter(char*) override { return 0; }
    std::uint32_t SetDriveIndex(std::uint32_t) override { return 0; }
    std::uint32_t SetDriveLetter(char) override { return 0; }
    std::uint32_t SetEjected(std::int32_t) override { return 0; }
    std::uint32_t SetLocked(std::int32_t) override { return 0; }
    std::uint32_t GetEjected(std::int32_t*) override { return 0; }
    std::uint32_t IsOpen() override { return 0; }
    std::uint32_t SetSpinning(std::int32_t) override { return 0; }
    std::uint32_t ReservedA() override { return 0; }
    std::uint32_t Reserved13() override { return 0; }
    std::uint32_t Reserved14() override { return 0; }
    std::uint32_t Reserved15() override { return 0; }
    std::uint32_t Reserved16() override { return 0; }
    std::uint32_t Reserved17() override { return 0; }
    std::uint32_t Reserved18() override { return 0; }
    std::uint32_t Reserved19() override { return 0; }
    std::uint32_t Reserved20() override { return 0; }
    std::uint32_t Reserved21() override { return 0; }
    // The cooked read fails unconditionally, so sector data can come from this double only through
    // `ReadRaw`.
    std::uint32_t Read(std::uint32_t, void*, std::uint32_t) override { return 18; }
    std::uint32_t Write(std::uint32_t, const void*, std::uint32_t) override { return 0; }
    std::uint32_t GetSectorSize() override { return 2048; }
    std::uint32_t GetFileSector(const char*, std::int32_t*) override { return 23; }
    std::uint32_t GetMagicNumber(std::int32_t*) override { return 0; }
    std::uint32_t GetReady(std::int32_t*) override { return 0; }
    std::uint32_t GetMediaEvent(std::int32_t*) override { return 0; }
    std::uint32_t ReservedB() override { return 0; }
    std::uint32_t GetLocked(std::int32_t*) override { return 0; }
    std::uint32_t SetParam(std::uint32_t, const std::uint32_t*) override { return 0; }
    std::uint32_t GetParam(std::uint32_t, std::uint32_t*) override { return 0; }
    std::uint32_t Reserved34() override { return 0; }
    std::uint32_t Reserved35() override { return 0; }
};

class MemoryFile final : public platform::File {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // Hands out what is left when less than `size` remains, then 0 at the end. The subtraction is
    // unsigned, so `m_at` has to stay within the size.
    std::int64_t read(void* buffer, std::size_t size) override {
        const std::size_t n = std::min(size, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return static_cast<std::int64_t>(n);
    }
    // The offset is taken as absolute from the start, whichever origin is passed.
    std::int64_t seek(std::int64_t offset, platform::Seek) override {
        m_at = static_cast<std::size_t>(offset);
        return offset;
    }
    std::int64_t size() const override { return static_cast<std::int64_t>(m_bytes.size()); }
    std::int64_t tell() const override { return static_cast<std::int64_t>(m_at); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// The stream of raw sectors `first` .. `first + count - 1`, as the disc holds them.
std::vector<std::uint8_t> raw_stream(std::uint32_t first, std::uint32_t count) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t s = first; s < first + count; ++s)
        for (std::uint32_t b = 0; b < kRawSectorSize; ++b) out.push_back(raw_byte(s, b));
    return out;
}

// Stops at the first empty pack. Bytes too few for a full pack stay in the ring, where `take_rest`
// fetches them; a caller comparing a complete stream has to append those itself.
std::vector<std::uint8_t> drain_packs(RawSectorRing& ring, std::size_t* packs = nullptr) {
    std::vector<std::uint8_t> out;
    std::size_t n = 0;
    while (Pack p = ring.next_pack()) {
        EXPECT_EQ(p.size, kBlockSize);
        out.insert(out.end(), p.data, p.data + p.size);
        ++n;
    }
    if (packs) *packs = n;
    return out;
}

}  // namespace

TEST(RawSectorRing, RunsSplitAtTheStoreEnd) {
    FakeDisc disc;
    RawSectorRing ring(256, true, &disc);
    // Leaves 6 slots (250 to 255) before the store's end, so ten sectors must become a run of 6
    // and a run of 4 starting at slot 0. The data is later expected from sector 1000 on, so
    // reading out begins at this slot as well.
    ring.set_write_slot(250);
    std::uint32_t got = 0;
    EXPECT_FALSE(ring.read_from_disc(1000, 10, &got));
    EXPECT_EQ(got, 10u);
    ASSERT_EQ(disc.reads.size(), 2u);
    EXPECT_EQ(disc.reads[0], std::make_pair(1000u, 6u));
    EXPECT_EQ(disc.reads[1], std::make_pair(1006u, 4u));
    EXPECT_EQ(ring.write_slot(), 4u);
    // The wrapped sectors come out in disc order.
    std::vector<std::uint8_t> expected = raw_stream(1000, 10);
    std::vector<std::uint8_t> packs = drain_packs(ring);
    // Ten sectors are 23520 bytes, which gives 11 packs (22528 bytes) with 992 left over, so only
    // a prefix is compared. This check also keeps `std::equal` from running past `expected`.
    ASSERT_LE(packs.size(), expected.size());
    EXPECT_TRUE(std::equal(packs.begin(), packs.end(), expected.begin()));
}

TEST(RawSectorRing, RequestsAreCutToTheFreeSlots) {
    FakeDisc disc;
    RawSectorRing ring(16, true, &disc);
    std::uint32_t got = 0;
    EXPECT_FALSE(ring.read_from_disc(0, 12, &got));
    EXPECT_EQ(got, 12u);
    // Only 16 - 12 = 4 slots are free, so ten sectors are cut to four. The cut is no error: the
    // call still returns false and `got` tells the caller where to go on.
    EXPECT_FALSE(ring.read_from_disc(12, 10, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_TRUE(ring.full());
    // Forgets the earlier reads, so that an empty list below proves a full ring never asks the
    // disc.
    disc.reads.clear();
    EXPECT_FALSE(ring.read_from_disc(16, 5, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(disc.reads.empty());
}

TEST(RawSectorRing, SevenSectorsGiveSevenPacksAndACarry) {
    FakeDisc disc;
    RawSectorRing ring(256, true, &disc);
    std::uint32_t got = 0;
    // Each 2352-byte sector holds 304 bytes more than a 2048-byte pack takes. After seven packs
    // the surplus is 7 * 304 = 2128 bytes, enough for one more pack.
    ASSERT_FALSE(ring.read_from_disc(40, 7, &got));
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 7; ++i) {
        Pack p = ring.next_pack();
        ASSERT_EQ(p.size, kBlockSize);
        out.insert(out.end(), p.data, p.data + p.size);
    }
    // `empty` speaks of sector slots only; the carry may still hold a full pack, as it does here.
    EXPECT_TRUE(ring.empty());
    EXPECT_EQ(ring.carry(), 2128u);
    // The eighth pack comes from the carry alone; 80 bytes stay behind.
    Pack eighth = ring.next_pack();
    ASSERT_EQ(eighth.size, kBlockSize);
    out.insert(out.end(), eighth.data, eighth.data + eighth.size);
    // With 80 bytes left no full pack can be made, so the result is empty rather than short; the
    // remainder comes only through `take_rest`.
    EXPECT_FALSE(ring.next_pack());
    Pack rest = ring.take_rest();
    ASSERT_EQ(rest.size, 7 * kRawSectorSize - 8 * kBlockSize);
    out.insert(out.end(), rest.data, rest.data + rest.size);
    EXPECT_EQ(out, raw_stream(40, 7));
}

TEST(RawSectorRing, AFailedRunCommitsNothingAndEndsTheRead) {
    FakeDisc disc;
    RawSectorRing ring(256, true, &disc);
    ring.set_write_slot(250);
    disc.failing = {1008};  // inside the second run (1006..1009)
    std::uint32_t got = 0;
    // True reports the failure, yet `got` still counts the run of 6 finished before it, so a
    // caller has to use `got` in both cases.
    EXPECT_TRUE(ring.read_from_disc(1000, 10, &got));
    EXPECT_EQ(got, 6u);
    EXPECT_EQ(ring.used(), 6u);
    std::vector<std::uint8_t> packs = drain_packs(ring);
    // Six sectors are 14112 bytes: six packs and a rest of 1824, needed to compare the stream to
    // its last byte.
    Pack rest = ring.take_rest();
    packs.insert(packs.end(), rest.data, rest.data + rest.size);
    EXPECT_EQ(packs, raw_stream(1000, 6));  // nothing of the failed run, no stale slot
    // The first run failing commits nothing at all.
    RawSectorRing second(256, true, &disc);
    // From slot 0 all eight sectors fit in one run, 1005 to 1012, which contains 1008. `got` still
    // holds 6 from above, so the 0 shows that it is written on failure too.
    EXPECT_TRUE(second.read_from_disc(1005, 8, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(second.empty());
}

TEST(RawSectorRing, FileBlocksKeepTheShortLastBlock) {
    std::vector<std::uint8_t> bytes(5 * kBlockSize + 700);
    // `i * 13` alone is the same in each 2048-byte block; adding the block number `i >> 11` makes
    // swapped or repeated blocks show.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 11));
    MemoryFile file(bytes);
    RawSectorRing ring(4, false, nullptr);
    ring.set_write_slot(2);
    std::vector<std::uint8_t> out;
    std::uint32_t got = 0;
    bool ended = false;
    // Six blocks, the last of 700 bytes, do not fit in four slots, so several passes are needed
    // and the store wraps from slot 2. Draining after each read makes room for the next; blocks
    // delivered by the read that reports the end are still taken out.
    while (!ended) {
        ended = ring.read_from_file(file, 16, UINT64_MAX, &got);
        while (Pack p = ring.next_block()) out.insert(out.end(), p.data, p.data + p.size);
    }
    EXPECT_EQ(out, bytes);
    // A byte limit ends the read inside a block: that block is short.
    MemoryFile again(bytes);
    RawSectorRing limited(8, false, nullptr);
    // 3000 bytes are one full block of 2048 and one of 952. The limit counts as the end, hence
    // true although the file holds more.
    EXPECT_TRUE(limited.read_from_file(again, 8, 3000, &got));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(limited.next_block().size, kBlockSize);
    EXPECT_EQ(limited.next_block().size, 3000u - kBlockSize);
    // A disc-mode ring has no block store: a file read reports the end.
    RawSectorRing disc_ring(4, true, nullptr);
    EXPECT_TRUE(disc_ring.read_from_file(file, 1, UINT64_MAX, &got));
    EXPECT_EQ(got, 0u);
}
