/*
 * Loads the engine library by name with the splitter double ahead in the search path, and gives
 * tests a handle on both sides: they drive the engine and read what the double recorded. A Request
 * gathers sector ranges and is handed to the engine through get(); run_cell() then pumps Process
 * while emptying the ring. Tests check ready() first, because the pumping and reading helpers
 * dereference the engine and splitter pointers unchecked.
 */
#pragma once
// The engine as the navigator loads it, over the splitter double.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeSieve.h"
#include "Library.h"
#include "Stagehand.h"
#include "WaitUntil.h"

namespace stagehand_test {

// Polls `condition` until it holds or `limit` has passed.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return orvex_test::wait_until(condition, limit);
}

class EngineHarness {
public:
    // With spindle, the disc manager double is found first too.
    explicit EngineHarness(const PresEngineParam* param = nullptr, bool spindle = false) {
        std::vector<std::string> folders{std::string(STAGEHAND_DOUBLES) + "/sieve"};
        if (spindle) folders.push_back(std::string(STAGEHAND_DOUBLES) + "/spindle");
        // Must come before the loads below, which look libraries up by bare name. The path
        // outlives this object, so the destructor clears it.
        platform::set_library_search_path(folders);
        library = platform::Library::load("Stagehand");
        if (!library) return;
        create = library->function<PresEngineCreateFn>("PresEngine_Create");
        destroy = library->function<PresEngineDestroyFn>("PresEngine_Destroy");
        if (!create || !destroy) return;
        status = create(param, &engine);
        sieve_library = platform::Library::load("Sieve");
        if (sieve_library) {
            auto state_fn = sieve_library->function<FakeSieveState* (*)()>("FakeSieve_State");
            if (state_fn) sieve = state_fn();
        }
        // Tests count splitter calls from this point, not from the engine's creation.
        if (sieve) sieve->reset();
    }
    ~EngineHarness() {
        if (destroy) destroy(nullptr);
        sieve_library.reset();
        library.reset();
        platform::set_library_search_path({});
    }
    bool ready() const { return engine && sieve; }

    // Runs Process until the cell is delivered (or `limit` calls), draining
    // the splitter ring after each; returns the last result.
    std::int32_t run_cell(int limit = 1000) {
        std::int32_t result = 0;
        // Starting a cell may already have put sectors in the ring, so make room before the first
        // step.
        sieve->drain();
        for (int i = 0; i < limit; ++i) {
            engine->Process(&result);
            sieve->drain();
            if (result != stagehand::kMoreToDo) break;
        }
        return result;
    }
    std::vector<std::uint8_t> received() {
        // The returned copy is made before the lock is released.
        std::lock_guard lock(sieve->mutex);
        return sieve->received;
    }
    void clear_received() {
        std::lock_guard lock(sieve->mutex);
        sieve->received.clear();
    }

    std::unique_ptr<platform::Library> library;
    std::unique_ptr<platform::Library> sieve_library;
    PresEngineCreateFn create = nullptr;
    PresEngineDestroyFn destroy = nullptr;
    IPresEngine* engine = nullptr;
    FakeSieveState* sieve = nullptr;
    // Keeps this value if create was never reached.
    std::uint32_t status = 0xFFFFFFFF;
};

// A request for one cell over the given VOB ranges, started at sector 0.
struct Request {
    std::vector<stagehand::tagVobEntry> entries;
    stagehand::tagPlayRequest request{};

    Request() {
        request.StartPosition = 0;
        request.Speed = 1000;
        request.CaptionStream = 255;
        request.DisplayMode = 2;
        request.CellTime = 10000;
    }
    Request& add(const std::string& path, std::uint32_t first, std::uint32_t last) {
        stagehand::tagVobEntry e{};
        e.FirstSector = first;
        e.LastSector = last;
        // The entry is zeroed above, so stopping one byte short leaves a longer path cut off but
        // still terminated.
        std::strncpy(e.Path, path.c_str(), sizeof e.Path - 1);
        entries.push_back(e);
        return *this;
    }
    const stagehand::tagPlayRequest* get() {
        request.ItemCount = static_cast<std::uint16_t>(entries.size());
        // Points into the vector's storage: call get() again after add(), which may move it, and
        // keep the Request alive while the pointer is used.
        request.Items = entries.data();
        return &request;
    }
};

}  // namespace stagehand_test
