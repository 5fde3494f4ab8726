// An audio host that plays nothing: SONORA_Open fills the eight host
// operations with ones that do nothing and succeed. The demultiplexing
// benchmark empties the audio ring itself.
#include "AudioInterface.h"
#include "Export.h"

namespace {

orvex::ResultCode ok() { return 0; }
orvex::ResultCode set_param(std::int32_t, const std::int32_t*) { return 0; }
orvex::ResultCode get_param(std::int32_t, std::int32_t* out) {
    if (out) *out = 0;
    return 0;
}

}  // namespace

ORVEX_EXPORT orvex::ResultCode SONORA_Open(platform::MessageTarget*, AudioInterface* record) {
    record->Close = record->Reserved1 = record->Play = record->Pause = record->Reset = record->Reserved2 = ok;
    record->SetParam = set_param;
    record->GetParam = get_param;
    return 0;
}
