#include "FrameStore.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "ModuleState.h"
#include "Pictor.h"

namespace orvex::pictor {

namespace {
std::size_t PageSize() { return 4096; }
std::size_t RoundUp(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }
}  // namespace

FrameStore::FrameStore() : m_freed(platform::EventReset::Manual, false) {}

FrameStore& Store() {
    static FrameStore store;
    return store;
}

orvex::ResultCode FrameStore::Allocate(std::uint32_t width, std::uint32_t height) {
    if (Present()) return 0;
    const std::size_t lumaSize = std::size_t{width} * height;
    const std::size_t pieceSize = RoundUp(2 * lumaSize, PageSize());
    try {
        m_block.assign(pieceSize * (kNodeCount + 1) + 32, 0);
    } catch (const std::bad_alloc&) {
        return pictor_result::NoMemory;
    }
    std::uint8_t* base = m_block.data();
    base += (32 - (reinterpret_cast<std::uintptr_t>(base) & 31)) & 31;
    m_spareLuma = base;
    m_spareChroma = base + lumaSize;
    const std::size_t chromaOffset = RoundUp(lumaSize, 32);
    std::scoped_lock lock(Vm().queueLock, Vm().freeLock);
    m_freeHead = m_queueHead = nullptr;
    for (int k = 0; k < kNodeCount; ++k) {
        FrameNode& n = m_nodes[k];
        n = FrameNode{};
        n.luma = base + pieceSize * (k + 1);
        n.chroma = n.luma + chromaOffset;
        // Grey chroma, black luma: a reference missing from a broken stream
        // predicts from a neutral picture.
        std::fill(n.chroma, n.chroma + lumaSize / 2, std::uint8_t{128});
        AppendFree(&n);
    }
    m_width = width;
    m_height = height;
    shown = awaited = nullptr;
    m_present.store(true, std::memory_order_release);
    return 0;
}

void FrameStore::Free() {
    std::scoped_lock lock(Vm().queueLock, Vm().freeLock);
    m_present.store(false, std::memory_order_release);
    shown = awaited = nullptr;
    m_freeHead = m_queueHead = nullptr;
    for (FrameNode& n : m_nodes) n = FrameNode{};
    m_block.clear();
    m_block.shrink_to_fit();
    m_spareLuma = m_spareChroma = nullptr;
    m_width = m_height = 0;
    m_freed.set();
}

void FrameStore::AppendFree(FrameNode* node) {
    node->next = nullptr;
    if (!m_freeHead) {
        m_freeHead = node;
    } else {
        FrameNode* t = m_freeHead;
        while (t->next) t = t->next;
        t->next = node;
    }
}

FrameNode* FrameStore::GetFree() {
    for (;;) {
        {
            std::scoped_lock lock(Vm().freeLock);
            if (Vm().playState.load() == kStateStop || !Present()) return nullptr;
            if (m_freeHead) {
                FrameNode* n = m_freeHead;
                m_freeHead = n->next;
                n->next = nullptr;
                return n;
            }
            // Reset under the lock that every return to the free list takes
            // before it sets the event: a node freed after this point sets
            // it again, so the wait below cannot miss it.
            m_freed.reset();
        }
        // The time-out only bounds how long a stop that forgot to wake us
        // could go unnoticed.
        m_freed.wait(50);
    }
}

void FrameStore::Release(FrameNode* node) {
    if (!node) return;
    std::scoped_lock lock(Vm().queueLock, Vm().freeLock);
    node->flags = 0;
    node->pts = 0;
    node->mode = 0;
    node->awaited = false;
    node->queued = false;
    AppendFree(node);
    m_freed.set();
}

void FrameStore::DropReference(FrameNode* node) {
    if (!node) return;
    std::scoped_lock lock(Vm().queueLock);
    node->flags &= ~kNodeReference;
    if (!node->queued) Release(node);
}

void FrameStore::Queue(FrameNode* node, std::int64_t pts, bool reference, int mode) {
    std::scoped_lock lock(Vm().queueLock);
    node->flags |= kNodeWaiting | kNodeKept | (reference ? kNodeReference : 0);
    node->pts = pts;
    node->mode = mode;
    node->queued = true;
    node->next = nullptr;
    if (!m_queueHead) {
        m_queueHead = node;
    } else {
        FrameNode* t = m_queueHead;
        while (t->next) t = t->next;
        t->next = node;
    }
}

void FrameStore::WakeWaiters() { m_freed.set(); }

void FrameStore::Recycle(std::int64_t clock) {
    std::scoped_lock lock(Vm().queueLock);
    FrameNode** link = &m_queueHead;
    while (*link) {
        FrameNode* n = *link;
        if ((n->flags & 7) == 0 && n->pts <= clock && n != shown) {
            *link = n->next;
            Release(n);
        } else {
            link = &n->next;
        }
    }
}

FrameNode* FrameStore::FirstWaiting() {
    std::scoped_lock lock(Vm().queueLock);
    for (FrameNode* n = m_queueHead; n; n = n->next)
        if (n->flags & kNodeWaiting) return n;
    return nullptr;
}

void FrameStore::MarkShown(FrameNode* node) {
    std::scoped_lock lock(Vm().queueLock);
    node->flags &= ~kNodeWaiting;
    if (shown && shown != node) shown->flags &= ~kNodeKept;
    shown = node;
}

int FrameStore::WaitingCount() {
    std::scoped_lock lock(Vm().queueLock);
    int count = 0;
    for (FrameNode* n = m_queueHead; n; n = n->next)
        if (n->flags & kNodeWaiting) ++count;
    return count;
}

FrameNode* FrameStore::LastWaiting() {
    std::scoped_lock lock(Vm().queueLock);
    FrameNode* last = nullptr;
    for (FrameNode* n = m_queueHead; n; n = n->next)
        if (n->flags & kNodeWaiting) last = n;
    return last;
}

}  // namespace orvex::pictor
