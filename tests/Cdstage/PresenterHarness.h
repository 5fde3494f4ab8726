#pragma once
// The presenter as the navigator loads it, over the splitter double (the
// DVD engine's, built into a folder of its own here). Disc mode binds the
// real disc manager, which reads the image drive a test declares.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Cdstage.h"
#include "FakeSieve.h"
#include "Library.h"

namespace cdstage_test {

// Bytes of a raw CD sector.
constexpr std::uint32_t kRaw = 2352;

class PresenterHarness {
public:
    explicit PresenterHarness(bool disc_mode = false) {
        platform::set_library_search_path({std::string(STAGEHAND_DOUBLES) + "/sieve"});
        library = platform::Library::load("CDSTAGE.Dll");
        if (!library) return;
        create = library->function<CdstageEngineCreateFn>("CdstageEngine_Create");
        destroy = library->function<CdstageEngineDestroyFn>("CdstageEngine_Destroy");
        if (!create || !destroy) return;
        sieve_library = platform::Library::load("Sieve");
        if (sieve_library) {
            if (auto state = sieve_library->function<FakeSieveState* (*)()>("FakeSieve_State")) sieve = state();
        }
        if (sieve) sieve->reset();
        Cdstage::tagCreateParam param{};
        param.DiscMode = disc_mode ? 1 : 0;
        status = create(&param, &presenter);
    }
    ~PresenterHarness() {
        if (destroy && presenter) destroy(presenter);
        sieve_library.reset();
        library.reset();
        platform::set_library_search_path({});
    }
    bool ready() const { return presenter && sieve; }

    std::uint32_t open(const std::string& path, std::uint32_t start, std::uint32_t end, std::uint32_t mode = 3) {
        Cdstage::tagPlayItem item{};
        std::strncpy(item.Path, path.c_str(), sizeof item.Path - 1);
        item.VideoMode = mode;
        item.StartSector = start;
        item.EndSector = end;
        return presenter->Open(&item);
    }
    // Pumps until the item ends (or `limit` calls), draining the splitter's
    // ring after each call as its parsing thread would; the last state.
    std::int32_t run(int limit = 100000) {
        std::int32_t state = 0;
        for (int i = 0; i < limit; ++i) {
            presenter->Process(&state);
            sieve->drain();
            if (state != kCdstageRunning) break;
        }
        return state;
    }
    std::vector<std::uint8_t> received() {
        std::lock_guard lock(sieve->mutex);
        return sieve->received;
    }
    void clear_received() {
        std::lock_guard lock(sieve->mutex);
        sieve->received.clear();
    }
    void set_scan_answer(std::uint32_t answer) {
        std::lock_guard lock(sieve->mutex);
        sieve->scan_answer = answer;
    }

    std::unique_ptr<platform::Library> library;
    std::unique_ptr<platform::Library> sieve_library;
    CdstageEngineCreateFn create = nullptr;
    CdstageEngineDestroyFn destroy = nullptr;
    IVideoCdPresenter* presenter = nullptr;
    FakeSieveState* sieve = nullptr;
    std::uint32_t status = 0xFFFFFFFF;
};

// A file of `size` bytes whose every 4-byte word holds its own offset.
inline std::string pattern_file(const std::string& name, std::size_t size) {
    const std::string path = "/tmp/cdstage-" + name + "-" + std::to_string(::getpid());
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i >> ((i % 4) * 8)) & 0xFF);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

inline std::vector<std::uint8_t> read_host_file(const std::string& path) {
    std::vector<std::uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

}  // namespace cdstage_test
