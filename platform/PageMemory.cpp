#include "PageMemory.h"

#include <sys/mman.h>

#include <utility>

namespace platform {
namespace {

constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

PageMemory::PageMemory(size_t size) {
    if (size == 0) return;
    // One large page more than asked: the buffer starts on a large-page
    // boundary, so every whole large page of it can be one.
    const size_t mappingSize = (size + 2 * kLargePage - 1) & ~(kLargePage - 1);
    void* p = mmap(nullptr, mappingSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kLargePage - 1) & ~uintptr_t{kLargePage - 1};
    // Only advice: without large pages the buffer works the same.
    madvise(reinterpret_cast<void*>(start), (size + kLargePage - 1) & ~(kLargePage - 1), MADV_HUGEPAGE);
    m_mapping = p;
    m_mappingSize = mappingSize;
    m_data = reinterpret_cast<uint8_t*>(start);
    m_size = size;
}

PageMemory::~PageMemory() { Free(); }

PageMemory::PageMemory(PageMemory&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_mappingSize(std::exchange(other.m_mappingSize, 0)),
      m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)) {}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept {
    if (this != &other) {
        Free();
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mappingSize = std::exchange(other.m_mappingSize, 0);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void PageMemory::Free() {
    if (m_mapping) munmap(m_mapping, m_mappingSize);
    m_mapping = nullptr;
    m_data = nullptr;
    m_mappingSize = m_size = 0;
}

}  // namespace platform
