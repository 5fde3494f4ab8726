// A stand-in for the video decoder library: VM_Initialize fills every slot
// of the video record with functions that log their calls, and two drain
// threads started by VM_Open empty the video ring with the time-stamp queue
// and the GOP table, and the subpicture ring, into captures the tests read
// back. Like the real decoder they wait for the splitter's signals on
// &VideoWriteIndex and &SubpicWriteIndex and signal the read indices; in
// the signalled-only mode those waits have no time-out at all.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ByteRing.h"
#include "Export.h"
#include "Signal.h"
#include "Thread.h"
#include "VmInterface.h"

namespace {

std::mutex g_mutex;
VmInterface* g_record = nullptr;
std::vector<std::uint8_t> g_video;
std::vector<std::uint8_t> g_subpic;
std::vector<VmPtsEntry> g_pts;
std::vector<VmGopCounts> g_gops;
std::string g_calls;
std::atomic<orvex::ResultCode> g_init_result{0};
std::atomic<orvex::ResultCode> g_open_result{0};
std::atomic<bool> g_hold{false};
std::atomic<bool> g_subpic_open{false};
std::atomic<bool> g_stopped{false};  // stopped like the real decoder: its reader is idle
std::atomic<bool> g_hold_shown{false};  // the last picture taken is not yet on screen
std::atomic<bool> g_signalled_only{false};  // waits end only on the splitter's signals
std::unique_ptr<platform::Thread> g_drain;
std::unique_ptr<platform::Thread> g_subpic_drain;
VmGopCounts g_current_gop{};  // the entry being filled when the stream ended

std::uint32_t wait_bound() { return g_signalled_only ? platform::kInfinite : 5; }

// A control changed what the waits below look at.
void wake_all_waits() {
    if (!g_record) return;
    platform::signal(&g_record->VideoWriteIndex);
    platform::signal(&g_record->SubpicWriteIndex);
    platform::signal(&g_record->VideoReadIndex);
    platform::signal(&g_hold_shown);
    platform::signal(&g_hold);
}

bool reading() { return !g_hold && !g_stopped; }

// Held or stopped, a reader waits on the double's own key: the splitter's
// signals would only wake it for nothing.
template <class Pending>
void wait_for_data(const void* key, const std::stop_token& stop, Pending pending) {
    if (!reading()) {
        platform::wait_until(&g_hold, wait_bound(), [&] { return stop.stop_requested() || reading(); });
        return;
    }
    platform::wait_until(key, wait_bound(), [&] { return stop.stop_requested() || !reading() || pending(); });
}

void log(const char* name) {
    std::scoped_lock guard(g_mutex);
    g_calls += name;
    g_calls += ',';
}

// Appends what the ring holds to `out` and frees it. An empty ring copies
// nothing: an empty vector's data() may be null, which memcpy must not get
// even for no bytes.
template <typename Index>
void drain_ring(const std::uint8_t* ring, std::uint32_t size, Index& read_index, const Index& write_index,
                std::vector<std::uint8_t>& out) {
    const std::uint32_t read = read_index.load(), write = write_index.load(std::memory_order_acquire);
    const std::uint32_t n = orvex::ring::filled(read, write, size);
    if (n == 0) return;
    const std::size_t at = out.size();
    out.resize(at + n);
    orvex::ring::read_wrapped(ring, size, read, out.data() + at, n);
    read_index.store(write, std::memory_order_release);
}

bool video_pending(const VmInterface& r) {
    return r.VideoReadIndex.load() != r.VideoWriteIndex.load() || r.PtsReadIndex.load() != r.PtsWriteIndex.load() ||
           r.GopReadIndex.load() != r.GopWriteIndex.load();
}

bool subpic_pending(const VmInterface& r) {
    return g_subpic_open.load() && r.SubpicReadIndex.load() != r.SubpicWriteIndex.load();
}

void drain_video_once() {
    VmInterface& r = *g_record;
    {
        std::scoped_lock guard(g_mutex);
        // Time stamps first: an entry is written before the bytes it points at.
        std::uint32_t pw = r.PtsWriteIndex.load(std::memory_order_acquire);
        for (std::uint32_t p = r.PtsReadIndex.load(); p != pw; p = (p + 1) % VmInterface::kPtsQueueUsed) g_pts.push_back(r.PtsQueue[p]);
        r.PtsReadIndex.store(pw, std::memory_order_release);
        std::uint32_t gw = r.GopWriteIndex.load(std::memory_order_acquire);
        for (std::uint32_t g = r.GopReadIndex.load(); g != gw; g = (g + 1) % VmInterface::kGopTableSize)
            g_gops.push_back({r.GopI[g], r.GopP[g], r.GopB[g], r.GopRepeatFirstField[g]});
        r.GopReadIndex.store(gw, std::memory_order_release);
        if (r.VideoRing) drain_ring(r.VideoRing, VmInterface::kVideoRingSize, r.VideoReadIndex, r.VideoWriteIndex, g_video);
    }
    platform::signal(&r.VideoReadIndex);
}

void drain_subpic_once() {
    VmInterface& r = *g_record;
    {
        std::scoped_lock guard(g_mutex);
        if (g_subpic_open.load(std::memory_order_acquire) && r.SubpicRing)
            drain_ring(r.SubpicRing, VmInterface::kSubpicRingSize, r.SubpicReadIndex, r.SubpicWriteIndex, g_subpic);
    }
    platform::signal(&r.SubpicReadIndex);
}

void drain_once() {
    drain_video_once();
    drain_subpic_once();
}

void end_thread(std::unique_ptr<platform::Thread>& thread) {
    if (!thread) return;
    thread->request_stop();
    wake_all_waits();
    thread.reset();
}

orvex::ResultCode vm_open(platform::MessageTarget*) {
    log("Open");
    if (g_open_result) return g_open_result;
    VmInterface& r = *g_record;
    g_drain = std::make_unique<platform::Thread>("PictorDouble", [&r](std::stop_token stop) {
        while (!stop.stop_requested()) {
            wait_for_data(&r.VideoWriteIndex, stop, [&] { return video_pending(r); });
            if (reading()) drain_video_once();
        }
    });
    g_subpic_drain = std::make_unique<platform::Thread>("PictorDoubleSp", [&r](std::stop_token stop) {
        while (!stop.stop_requested()) {
            wait_for_data(&r.SubpicWriteIndex, stop, [&] { return subpic_pending(r); });
            if (reading()) drain_subpic_once();
        }
    });
    return 0;
}

orvex::ResultCode vm_close() {
    log("Close");
    end_thread(g_drain);
    end_thread(g_subpic_drain);
    return 0;
}
orvex::ResultCode vm_play() {
    log("Play");
    g_stopped = false;
    wake_all_waits();
    return 0;
}
orvex::ResultCode vm_pause() { log("Pause"); return 0; }
orvex::ResultCode vm_stop() {
    log("Stop");
    {
        std::scoped_lock guard(g_mutex);  // waits for a drain in progress
        g_stopped = true;
    }
    wake_all_waits();
    return 0;
}
orvex::ResultCode vm_reserved() { return 0; }
orvex::ResultCode vm_set_window_rect(std::int32_t, const orvex::Rect*) { log("SetWindowRect"); return 0; }
orvex::ResultCode vm_repaint(const orvex::Rect*) { log("Repaint"); return 0; }
orvex::ResultCode vm_get_time(std::int32_t* seconds, std::int32_t* discontinuity) {
    *seconds = 42;
    *discontinuity = 0;
    return 0;
}
orvex::ResultCode vm_set_property(std::int32_t code, const void*) {
    log(("SetProperty" + std::to_string(code)).c_str());
    return 0;
}
orvex::ResultCode vm_set_clock(std::int32_t) { return 0; }
orvex::ResultCode vm_subpic_open() {
    log("SubpicOpen");
    g_subpic_open.store(true, std::memory_order_release);
    return 0;
}
orvex::ResultCode vm_subpic_close() {
    log("SubpicClose");
    std::scoped_lock guard(g_mutex);  // not while the drain thread reads the ring
    g_subpic_open = false;
    return 0;
}
orvex::ResultCode vm_subpic_play() { log("SubpicPlay"); return 0; }
orvex::ResultCode vm_subpic_pause() { log("SubpicPause"); return 0; }
orvex::ResultCode vm_subpic_stop() { log("SubpicStop"); return 0; }
void vm_wait_drain() {
    log("WaitDrain");
    VmInterface& r = *g_record;
    while (!platform::wait_until(&r.VideoReadIndex, wait_bound(),
                                 [&] { return g_hold || g_stopped || r.VideoReadIndex.load() == r.VideoWriteIndex.load(); })) {
    }
    drain_once();
    {
        std::scoped_lock guard(g_mutex);
        std::uint32_t w = g_record->GopWriteIndex.load();
        g_current_gop = {g_record->GopI[w], g_record->GopP[w], g_record->GopB[w], g_record->GopRepeatFirstField[w]};
    }
    // As the real decoder: a drain returns once its last picture is shown,
    // or at a stop.
    while (!platform::wait_until(&g_hold_shown, wait_bound(), [] { return !g_hold_shown || g_stopped; })) {
    }
}
orvex::ResultCode vm_set_start_time(std::int32_t) { log("SetStartTime"); return 0; }
orvex::ResultCode vm_caption_start() { log("CaptionStart"); return 0; }
std::int32_t vm_caption_get_text(char* text, std::int32_t* time) {
    text[0] = 0;
    *time = 0;
    return 0;
}
void vm_caption_stop() { log("CaptionStop"); }
orvex::ResultCode vm_get_last_error() { return 0x1000006; }

template <class T>
std::size_t copy_out(const std::vector<T>& from, T* out, std::size_t capacity) {
    std::scoped_lock guard(g_mutex);
    if (out && !from.empty()) std::memcpy(static_cast<void*>(out), from.data(), std::min(capacity, from.size()) * sizeof(T));
    return from.size();
}

}  // namespace

ORVEX_EXPORT orvex::ResultCode VM_Initialize(VmInterface* r) {
    log("Initialize");
    if (g_init_result) return g_init_result;
    g_record = r;
    r->Open = vm_open;
    r->Close = vm_close;
    r->Play = vm_play;
    r->Pause = vm_pause;
    r->Stop = vm_stop;
    r->Reserved1 = vm_reserved;
    r->Reserved2 = vm_reserved;
    r->SetWindowRect = vm_set_window_rect;
    r->Repaint = vm_repaint;
    r->GetTime = vm_get_time;
    r->SetProperty = vm_set_property;
    r->Reserved3 = vm_reserved;
    r->SetClock = vm_set_clock;
    r->SubpicOpen = vm_subpic_open;
    r->SubpicClose = vm_subpic_close;
    r->SubpicPlay = vm_subpic_play;
    r->SubpicPause = vm_subpic_pause;
    r->SubpicStop = vm_subpic_stop;
    r->WaitDrain = vm_wait_drain;
    r->SetStartTime = vm_set_start_time;
    r->CaptionStart = vm_caption_start;
    r->CaptionGetText = vm_caption_get_text;
    r->CaptionStop = vm_caption_stop;
    r->GetLastError = vm_get_last_error;
    return 0;
}

// Test controls -----------------------------------------------------------

ORVEX_EXPORT void PictorDouble_Reset(orvex::ResultCode init_result, orvex::ResultCode open_result) {
    std::scoped_lock guard(g_mutex);
    g_video.clear();
    g_subpic.clear();
    g_pts.clear();
    g_gops.clear();
    g_calls.clear();
    g_current_gop = {};
    g_init_result = init_result;
    g_open_result = open_result;
    g_hold = false;
    g_hold_shown = false;
    g_stopped = false;
    g_signalled_only = false;
}
ORVEX_EXPORT void PictorDouble_Hold(bool hold) {
    g_hold = hold;
    wake_all_waits();
}
// While set, VM_WaitDrain keeps the last picture off the screen.
ORVEX_EXPORT void PictorDouble_HoldShown(bool hold) {
    g_hold_shown = hold;
    wake_all_waits();
}
// While set, the double's waits end only on signals, as a decoder that
// never polls: a signal the splitter forgets stops the play.
ORVEX_EXPORT void PictorDouble_SignalledOnly(bool on) {
    g_signalled_only = on;
    wake_all_waits();
}
// Drains now (the caller's thread) and then reports the captures.
ORVEX_EXPORT void PictorDouble_DrainNow() {
    if (g_record && g_drain) drain_once();
}
ORVEX_EXPORT std::size_t PictorDouble_Video(std::uint8_t* out, std::size_t capacity) { return copy_out(g_video, out, capacity); }
ORVEX_EXPORT std::size_t PictorDouble_Subpic(std::uint8_t* out, std::size_t capacity) { return copy_out(g_subpic, out, capacity); }
ORVEX_EXPORT std::size_t PictorDouble_Pts(VmPtsEntry* out, std::size_t capacity) { return copy_out(g_pts, out, capacity); }
ORVEX_EXPORT std::size_t PictorDouble_Gops(VmGopCounts* out, std::size_t capacity) { return copy_out(g_gops, out, capacity); }
// The entry still being filled (not yet handed over).
ORVEX_EXPORT void PictorDouble_CurrentGop(VmGopCounts* out) {
    std::scoped_lock guard(g_mutex);
    *out = g_current_gop;
}
ORVEX_EXPORT std::size_t PictorDouble_Calls(char* out, std::size_t capacity) {
    std::scoped_lock guard(g_mutex);
    if (out && capacity) {
        std::size_t n = std::min(capacity - 1, g_calls.size());
        std::memcpy(out, g_calls.data(), n);
        out[n] = 0;
    }
    return g_calls.size();
}
