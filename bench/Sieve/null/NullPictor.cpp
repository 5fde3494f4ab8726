// A video decoder that takes nothing in: VM_Initialize fills every slot with
// an operation that does nothing and succeeds. The demultiplexing benchmark
// empties the rings and queues itself, as `-f null` discards ffmpeg's packets.
#include "Export.h"
#include "VmInterface.h"

namespace {

orvex::ResultCode ok() { return 0; }
orvex::ResultCode open(platform::MessageTarget*) { return 0; }
orvex::ResultCode set_window_rect(std::int32_t, const orvex::Rect*) { return 0; }
orvex::ResultCode repaint(const orvex::Rect*) { return 0; }
orvex::ResultCode get_time(std::int32_t* seconds, std::int32_t* discontinuity) {
    if (seconds) *seconds = 0;
    if (discontinuity) *discontinuity = 0;
    return 0;
}
orvex::ResultCode set_property(std::int32_t, const void*) { return 0; }
orvex::ResultCode with_ms(std::int32_t) { return 0; }
void nothing() {}
std::int32_t no_caption(char*, std::int32_t*) { return 0; }

}  // namespace

ORVEX_EXPORT orvex::ResultCode VM_Initialize(VmInterface* r) {
    r->Open = open;
    r->Close = r->Play = r->Pause = r->Stop = r->Reserved1 = r->Reserved2 = r->Reserved3 = ok;
    r->SetWindowRect = set_window_rect;
    r->Repaint = repaint;
    r->GetTime = get_time;
    r->SetProperty = set_property;
    r->SetClock = with_ms;
    r->SubpicOpen = r->SubpicClose = r->SubpicPlay = r->SubpicPause = r->SubpicStop = ok;
    r->WaitDrain = nothing;
    r->SetStartTime = with_ms;
    r->CaptionStart = ok;
    r->CaptionGetText = no_caption;
    r->CaptionStop = nothing;
    r->GetLastError = ok;
    return 0;
}
