#pragma once
// Memory of the decoder's own frame store: whole pages straight from the
// system, zero when they arrive (no clearing pass over them), and in large
// pages where the system offers them, so that the first writes into a big
// frame fault a few times instead of once every 4 KB.
#include <cstddef>
#include <cstdint>

namespace pictor {

class FrameMemory {
public:
    FrameMemory() = default;
    // size bytes, all zero, 64-byte aligned; empty (Data() null) when the
    // system has no memory to give.
    explicit FrameMemory(size_t size);
    ~FrameMemory();
    FrameMemory(FrameMemory&& other) noexcept;
    FrameMemory& operator=(FrameMemory&& other) noexcept;
    FrameMemory(const FrameMemory&) = delete;
    FrameMemory& operator=(const FrameMemory&) = delete;

    uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    void Free();

    void* m_mapping = nullptr;
    size_t m_mappingSize = 0;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace pictor
