#pragma once
// Memory in whole pages straight from the system, zero when it arrives (no
// clearing pass over it), and in large pages where the system offers them,
// so that the first writes into a big buffer, such as a video frame store,
// fault a few times instead of once every 4 KB.
#include <cstddef>
#include <cstdint>

namespace platform {

class PageMemory {
public:
    PageMemory() = default;
    // size bytes, all zero, 64-byte aligned; empty (Data() null) when the
    // system has no memory to give.
    explicit PageMemory(size_t size);
    ~PageMemory();
    PageMemory(PageMemory&& other) noexcept;
    PageMemory& operator=(PageMemory&& other) noexcept;
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    void Free();

    void* m_mapping = nullptr;
    size_t m_mappingSize = 0;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace platform
