// The library's only export.
#include "ModuleState.h"
#include "Pictor.h"

ORVEX_EXPORT orvex::ResultCode VM_Initialize(VmInterface* record) {
    return orvex::pictor::InitializeModule(record);
}
