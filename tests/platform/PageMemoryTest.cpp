// Whole pages from the system: zero on arrival, aligned, handed over on a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "PageMemory.h"

namespace platform {
namespace {

TEST(PageMemory, GivesZeroedAlignedMemoryThatMovesWithItsOwner) {
    // A single byte, a usual page size and 3 MiB (3145728 bytes), so sizes below, at and far above
    // one page are covered.
    for (const size_t size : {size_t{1}, size_t{4096}, size_t{3} << 20}) {
        PageMemory memory(size);
        ASSERT_NE(memory.Data(), nullptr) << size;
        // The size asked for is reported, not one rounded up to whole pages.
        EXPECT_EQ(memory.Size(), size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.Data()) % 64, 0u);
        EXPECT_TRUE(std::all_of(memory.Data(), memory.Data() + size, [](std::uint8_t b) { return b == 0; })) << size;
        memory.Data()[size - 1] = 0xA5;  // all of it is writable

        // The address and the marked last byte must survive both moves, so the pages change owner
        // without being copied. The source ends up null with size 0.
        uint8_t* const data = memory.Data();
        PageMemory moved(std::move(memory));
        EXPECT_EQ(moved.Data(), data);
        EXPECT_EQ(memory.Data(), nullptr);
        EXPECT_EQ(memory.Size(), 0u);
        PageMemory assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.Data(), data);
        EXPECT_EQ(assigned.Data()[size - 1], 0xA5);
    }
    // A size of zero allocates nothing and looks just like a moved-from object.
    const PageMemory none(0);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(none.Size(), 0u);
}

}  // namespace
}  // namespace platform
