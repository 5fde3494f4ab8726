// Caption files of arbitrary bytes: the reader keeps whole records only,
// each text ending inside its own buffer.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Captmgr.h"

// Each input becomes a real file, since the reader takes a path and not a buffer. A broken rule
// ends in abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process id keeps fuzzers running side by side off each other's file.
    static const std::string path = "/tmp/components-caption-fuzz-" + std::to_string(::getpid()) + ".CCI";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    engine::CCaptManager manager;
    if (!manager.Open(path)) return 0;
    for (const engine::CCaptUnit& unit : manager.ReadAll()) {
        // Five is the smallest size: two language bytes, two length bytes and a lone NUL.
        if (unit.Size() < 5 || unit.Size() > engine::kCaptionMaxRecordSize) std::abort();
        bool terminated = false;
        // The scan stops at Size(), so a missing NUL is found without reading past the record.
        for (std::uint32_t i = 0; i < unit.Size() && !terminated; ++i) terminated = unit.Text()[i] == '\0';
        if (!terminated) std::abort();
    }
    manager.Close();
    std::remove(path.c_str());
    return 0;
}
