// The picture scan over delivered video bytes: counts I, P and B pictures
// and repeated first fields per GOP into the video record's GOP table.
#include "SieveState.h"

namespace sieve {

namespace {

constexpr std::uint32_t kGops = VmInterface::kGopTableSize;

void open_gop_entry() {
    State& s = *g_sieve;
    VmInterface& vm = *s.vm;
    std::uint32_t write = vm.GopWriteIndex.load(std::memory_order_relaxed);
    if (vm.GopI[write] + vm.GopP[write] + vm.GopB[write] == 0) return;
    while ((write + kGops - vm.GopReadIndex.load(std::memory_order_acquire)) % kGops >= kGops - 1) {
        if (s.play_state == kStopped) return;
        platform::sleep_ms(20);
    }
    std::uint32_t next = (write + 1) % kGops;
    vm.GopI[next] = vm.GopP[next] = vm.GopB[next] = vm.GopRepeatFirstField[next] = 0;
    vm.GopWriteIndex.store(next, std::memory_order_release);
    s.picture_scan.counted = false;
}

void count_picture(std::uint8_t coding_type) {
    VmInterface& vm = *g_sieve->vm;
    std::uint32_t w = vm.GopWriteIndex.load(std::memory_order_relaxed);
    if (vm.GopI[w] + vm.GopP[w] + vm.GopB[w] > 29) {
        open_gop_entry();
        w = vm.GopWriteIndex.load(std::memory_order_relaxed);
    }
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

}  // namespace

void reset_gop_table() {
    VmInterface& vm = *g_sieve->vm;
    vm.GopWriteIndex = 0;
    vm.GopReadIndex = 0;
    for (std::uint32_t i = 0; i < kGops; ++i) vm.GopI[i] = vm.GopP[i] = vm.GopB[i] = vm.GopRepeatFirstField[i] = 0;
    g_sieve->picture_scan = PictureScan{};
}

void reset_video_queues(VmInterface& vm) {
    vm.VideoReadIndex = 0;
    vm.VideoWriteIndex = 0;
    vm.PtsReadIndex = 0;
    vm.PtsWriteIndex = 0;
    vm.EndOfStream = 0;
    reset_gop_table();
}

void picture_scan(const std::uint8_t* data, std::uint32_t size) {
    PictureScan& ps = g_sieve->picture_scan;
    for (std::uint32_t i = 0; i < size; ++i) {
        std::uint8_t b = data[i];
        if (ps.expect_code) {
            ps.expect_code = false;
            ps.zeros = 0;
            if (b == 0xB8) {
                open_gop_entry();
            } else if (bytes_wanted(b)) {
                ps.code = b;
                ps.collected = 0;
            }
            continue;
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
    }
}

}  // namespace sieve
