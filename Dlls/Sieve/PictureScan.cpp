// The picture scan over delivered video bytes: counts I, P and B pictures
// and repeated first fields per GOP into the video record's GOP table.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "SieveState.h"

namespace sieve {

namespace {

constexpr std::uint32_t kGops = VmInterface::kGopTableSize;

std::int32_t entry_pictures(const VmInterface& vm, std::uint32_t w) { return vm.GopI[w] + vm.GopP[w] + vm.GopB[w]; }

std::int32_t current_pictures(const VmInterface& vm) {
    return entry_pictures(vm, vm.GopWriteIndex.load(std::memory_order_relaxed));
}

// Hands the current entry over and starts the next; nothing while the
// current one is empty. The caller has seen room in the table.
void open_gop_entry() {
    State& s = *g_sieve;
    VmInterface& vm = *s.vm;
    std::uint32_t write = vm.GopWriteIndex.load(std::memory_order_relaxed);
    if (entry_pictures(vm, write) == 0) return;
    std::uint32_t next = (write + 1) % kGops;
    vm.GopI[next] = vm.GopP[next] = vm.GopB[next] = vm.GopRepeatFirstField[next] = 0;
    vm.GopWriteIndex.store(next, std::memory_order_release);  // signalled with the bytes that follow
    s.picture_scan.counted = false;
}

void count_picture(std::uint8_t coding_type) {
    VmInterface& vm = *g_sieve->vm;
    if (current_pictures(vm) > 29) open_gop_entry();
    std::uint32_t w = vm.GopWriteIndex.load(std::memory_order_relaxed);
    switch (coding_type) {
    case 1: ++vm.GopI[w]; break;
    case 2: ++vm.GopP[w]; break;
    case 3: ++vm.GopB[w]; break;
    default: return;
    }
    g_sieve->picture_scan.counted = true;
}

// Bytes wanted after the start code value: picture header (temporal
// reference and coding type) or extension (id up to repeat_first_field).
std::uint32_t bytes_wanted(std::int32_t code) { return code == 0x00 ? 2 : code == 0xB5 ? 4 : 0; }

void finish_code(PictureScan& ps) {
    if (ps.code == 0x00) {
        count_picture((ps.bytes[1] >> 3) & 7);
    } else if (ps.code == 0xB5 && (ps.bytes[0] >> 4) == 8 && ((ps.bytes[3] >> 1) & 1) && ps.counted) {
        VmInterface& vm = *g_sieve->vm;
        ++vm.GopRepeatFirstField[vm.GopWriteIndex.load(std::memory_order_relaxed)];
    }
    ps.code = -1;
}

// The byte `b` would open a GOP entry the full table has no room for.
bool needs_entry_without_room(const PictureScan& ps, std::uint8_t b) {
    const VmInterface& vm = *g_sieve->vm;
    bool opens = false;
    if (ps.expect_code) opens = b == 0xB8 && current_pictures(vm) > 0;
    else if (ps.code == 0x00 && ps.collected + 1 == bytes_wanted(0x00)) opens = current_pictures(vm) > 29;
    return opens && gop_table_full(vm);
}

}  // namespace

bool gop_table_full(const VmInterface& vm) {
    const std::uint32_t write = vm.GopWriteIndex.load(std::memory_order_relaxed);
    return (write + kGops - vm.GopReadIndex.load(std::memory_order_acquire)) % kGops >= kGops - 1;
}

void reset_gop_table(VmInterface& vm) {
    vm.GopWriteIndex = 0;
    vm.GopReadIndex = 0;
    for (std::uint32_t i = 0; i < kGops; ++i) vm.GopI[i] = vm.GopP[i] = vm.GopB[i] = vm.GopRepeatFirstField[i] = 0;
}

void reset_video_queues(VmInterface& vm) {
    vm.VideoReadIndex = 0;
    vm.VideoWriteIndex = 0;
    vm.PtsReadIndex = 0;
    vm.PtsWriteIndex = 0;
    vm.EndOfStream = 0;
    reset_gop_table(vm);
}

namespace {

bool idle(const PictureScan& ps) { return !ps.expect_code && ps.code < 0; }

// One byte through the scan's state: the start code value that follows a
// prefix, the header bytes being collected, and the run of zeros. False
// when the byte must wait for room in the GOP table.
bool scan_byte(PictureScan& ps, std::uint8_t b) {
    if ((ps.expect_code || ps.code == 0x00) && needs_entry_without_room(ps, b)) return false;
    if (ps.expect_code) {
        ps.expect_code = false;
        ps.zeros = 0;
        if (b == 0xB8) {
            open_gop_entry();
        } else if (bytes_wanted(b)) {
            ps.code = b;
            ps.collected = 0;
        }
        return true;
    }
    if (ps.code >= 0) {
        ps.bytes[ps.collected++] = b;
        if (ps.collected == bytes_wanted(ps.code)) finish_code(ps);
    }
    if (b == 0) {
        ++ps.zeros;
    } else {
        if (b == 1 && ps.zeros >= 2) {
            ps.expect_code = true;
            ps.code = -1;  // a header cut short by the next start code
        }
        ps.zeros = 0;
    }
    return true;
}

// Zero bytes that end data[from..to).
std::uint32_t trailing_zeros(const std::uint8_t* data, std::uint32_t from, std::uint32_t to) {
    std::uint32_t n = 0;
    while (to - n > from && data[to - n - 1] == 0) ++n;
    return n;
}

// The first byte of data[from, size) that is not zero, or size: eight
// bytes at a time through zero stuffing.
std::uint32_t skip_zeros(const std::uint8_t* data, std::uint32_t from, std::uint32_t size) {
    std::uint32_t i = from;
    for (std::uint64_t word = 0; i + 8 <= size; i += 8) {
        std::memcpy(&word, data + i, 8);
        if (word) break;
    }
    while (i < size && data[i] == 0) ++i;
    return i;
}

}  // namespace

std::uint32_t next_start_code_portable(const std::uint8_t* data, std::uint32_t from, std::uint32_t size) {
    for (std::uint32_t j = from + 2; j < size; ++j) {
        if (data[j] == 1 && data[j - 1] == 0 && data[j - 2] == 0) return j;
    }
    return size;
}

#if defined(__SSE2__)
namespace {

// Bit i set when data[k + i .. k + i + 2] is 00 00 01. The 00 01 pair is
// tested first: blocks without one (nearly all) cost two compares.
inline int start_codes_in_block(const std::uint8_t* data, std::uint32_t k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k + 2));
    const __m128i pair = _mm_and_si128(_mm_cmpeq_epi8(b, zero), _mm_cmpeq_epi8(c, _mm_set1_epi8(1)));
    if (_mm_movemask_epi8(pair) == 0) return 0;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
    return _mm_movemask_epi8(_mm_and_si128(pair, _mm_cmpeq_epi8(a, zero)));
}

}  // namespace

// Sixteen start positions a block; the last block overlaps the one before
// it, so no byte is left to a scalar tail (the overlap found nothing before).
std::uint32_t next_start_code_sse2(const std::uint8_t* data, std::uint32_t from, std::uint32_t size) {
    if (size < from + 18) return next_start_code_portable(data, from, size);
    for (std::uint32_t k = from;; k += 16) {
        if (k + 18 > size) k = size - 18;
        if (const int bits = start_codes_in_block(data, k)) return k + static_cast<std::uint32_t>(__builtin_ctz(bits)) + 2;
        if (k + 18 == size) return size;
    }
}
#endif

StartCodeSearch start_code_search_for(platform::CpuLevel level) {
#if defined(__SSE2__)
    if (level >= platform::CpuLevel::Sse2) return next_start_code_sse2;
#endif
    (void)level;
    return next_start_code_portable;
}

// Chosen once, with the decoders' kernels: forcing the portable level
// makes the splitter portable too.
std::uint32_t next_start_code(const std::uint8_t* data, std::uint32_t from, std::uint32_t size) {
    static const StartCodeSearch search = start_code_search_for(platform::process_cpu_level());
    return search(data, from, size);
}

// Between start codes no byte matters but the zeros that end a piece: the
// scan jumps from one 00 00 01 to the next and steps byte by byte only
// through the few bytes after one, and through zeros carried over from the
// piece before (they may begin a start code that straddles the two).
std::uint32_t picture_scan(const std::uint8_t* data, std::uint32_t size) {
    PictureScan& ps = g_sieve->picture_scan;
    std::uint32_t i = 0;
    while (i < size) {
        if (!idle(ps)) {
            if (!scan_byte(ps, data[i])) return i;  // scanned again from here once the decoder reads
            ++i;
            continue;
        }
        if (ps.zeros > 0) {
            const std::uint32_t end = skip_zeros(data, i, size);
            ps.zeros += end - i;
            if (end == size) return size;
            scan_byte(ps, data[end]);  // idle: a 01 here starts a code, any other byte ends the run
            i = end + 1;
            continue;
        }
        const std::uint32_t one = next_start_code(data, i, size);
        if (one == size) {
            ps.zeros = trailing_zeros(data, i, size);
            return size;
        }
        ps.expect_code = true;  // the code byte comes next; zeros stays 0
        i = one + 1;
    }
    return size;
}

std::uint32_t picture_scan_bytewise(const std::uint8_t* data, std::uint32_t size) {
    PictureScan& ps = g_sieve->picture_scan;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (!scan_byte(ps, data[i])) return i;
    }
    return size;
}

}  // namespace sieve
