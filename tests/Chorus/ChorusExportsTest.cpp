// The module's exports loaded by name, the singleton's life cycle, the
// parameter store's rules, and Decode's handling of the caller's buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <vector>

#include "Ac3TestSupport.h"
#include "Chorus.h"

namespace chorus::test {
namespace {

// readlink adds no terminator, so the length it returns sets the string's end; a failure gives an
// empty path.
std::filesystem::path ProgramFolder() {
    char buf[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return std::filesystem::path(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path();
}

// Loads the module anew for each test and looks up its factories by name. A fatal failure in SetUp
// skips the test body but still runs TearDown, hence the null check there.
class ChorusModule : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL
        // keeps the module's symbols from serving other libraries.
        m_handle = dlopen((ProgramFolder() / "Chorus.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        m_create = reinterpret_cast<AudioDecCreateFn>(dlsym(m_handle, "AUDIODEC_Create"));
        m_destroy = reinterpret_cast<AudioDecDestroyFn>(dlsym(m_handle, "AUDIODEC_Destroy"));
        ASSERT_NE(m_create, nullptr);
        ASSERT_NE(m_destroy, nullptr);
    }
    void TearDown() override {
        if (m_handle) dlclose(m_handle);
    }

    void* m_handle = nullptr;
    AudioDecCreateFn m_create = nullptr;
    AudioDecDestroyFn m_destroy = nullptr;
};

TEST_F(ChorusModule, ExportsOnlyTheFactoriesAndKeepsOneDecoder) {
    // This is the mangled name of Ac3Core::DecodeFrame with its present parameters. When the
    // signature changes, the string has to change too, or the lookup is null whether or not the
    // method is exported.
    EXPECT_EQ(dlsym(m_handle, "_ZN6chorus7Ac3Core11DecodeFrameEPKtmPsRKNS_9Ac3ParamsE"), nullptr);

    IAudioDec* a = nullptr;
    IAudioDec* b = nullptr;
    ASSERT_EQ(m_create(&a), 0);
    ASSERT_EQ(m_create(&b), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetStatus(), 0);

    // The foreign pointer is tried while the decoder is alive: once it is gone, destroy answers 0
    // even for the old pointer, as the last check shows.
    int foreign = 0;
    EXPECT_EQ(m_destroy(reinterpret_cast<IAudioDec*>(&foreign)), -1);
    EXPECT_EQ(m_destroy(nullptr), 0);
    EXPECT_EQ(m_destroy(a), 0);
    EXPECT_EQ(m_destroy(a), 0);  // no singleton left: nothing to do
}

TEST_F(ChorusModule, ParameterStoreRules) {
    IAudioDec* dec = nullptr;
    ASSERT_EQ(m_create(&dec), 0);
    // SetParam takes an untyped pointer, so the variable's width has to be the one the id uses.
    auto set16 = [&](int id, std::int16_t v) { EXPECT_EQ(dec->SetParam(id, &v), 0); };
    auto set32 = [&](int id, std::int32_t v) { EXPECT_EQ(dec->SetParam(id, &v), 0); };
    auto get = [&](int id) {
        // The marker shows whether GetParam wrote anything. It also shows up a write of only 16
        // bits: storing 5 in the low half of -12345 would read back as -65531.
        std::int32_t out = -12345;
        EXPECT_EQ(dec->GetParam(id, &out), 0);
        return out;
    };

    struct Case {
        int id;
        bool wide;
        std::int32_t value, expected;
    };
    // Values out of range do not always go to the nearest limit: id 5 accepts 4 but turns 5 into
    // 3, and id 6 turns 4 into 0. The rows run in order, and the 32 left in id 4 is read again
    // after the decoder is recreated.
    const Case cases[] = {
        {2, true, 200, 128}, {2, true, 64, 64},   {3, true, 129, 128}, {4, true, 32, 32},
        {8, false, 9, 2},    {8, false, 5, 5},    {1, false, 7, 2},    {1, false, 0, 0},
        {5, false, 5, 3},    {5, false, 4, 4},    {6, false, 4, 0},    {6, false, 2, 2},
        {9, true, 5, 1},     {9, true, 0, 0},     {8, false, -1, -1},
    };
    for (const Case& c : cases) {
        if (c.wide) set32(c.id, c.value);
        else set16(c.id, static_cast<std::int16_t>(c.value));
        EXPECT_EQ(get(c.id), c.expected) << "id " << c.id << " value " << c.value;
    }
    set32(7, 99);
    EXPECT_EQ(get(7), -12345);   // stored, never reported
    std::int32_t map[6] = {5, 4, 3, 2, 1, 0};
    EXPECT_EQ(dec->SetParam(param_id(Ac3Param::ChannelMap), map), 0);
    EXPECT_EQ(get(10), -12345);
    // Id 11 does write a value, unlike ids 10 and 42, which leave the marker.
    EXPECT_EQ(get(11), 0);
    EXPECT_EQ(get(42), -12345);  // unknown ids are ignored
    EXPECT_EQ(dec->SetParam(42, map), 0);

    // Parameters outlive the object; restore the defaults for other tests.
    EXPECT_EQ(m_destroy(dec), 0);
    ASSERT_EQ(m_create(&dec), 0);
    EXPECT_EQ(get(4), 32);
    set32(2, 128), set32(3, 128), set32(4, 128), set16(1, 2), set16(5, 3), set16(6, 0), set16(8, 7), set32(9, 1);
    std::int32_t identity[6] = {0, 1, 2, 3, 4, 5};
    dec->SetParam(param_id(Ac3Param::ChannelMap), identity);
    EXPECT_EQ(m_destroy(dec), 0);
}

TEST_F(ChorusModule, DecodesThroughTheInterface) {
    const std::string path = FixturePath("l51_48k_448k.ac3");
    if (path.empty()) GTEST_SKIP() << "fixtures missing";
    std::vector<Frame> frames = ReadFrames(path);
    ASSERT_GE(frames.size(), 3u);
    IAudioDec* dec = nullptr;
    ASSERT_EQ(m_create(&dec), 0);

    // Not a sync word: 0 and the buffer untouched.
    std::vector<std::int16_t> pcm(kSamplesPerFrame * 6, 0x5A5A);
    Frame junk(frames[0]);
    junk[0] = 0x770B;
    // The result 0 is also that of a decoded frame, so only the untouched buffer tells the two
    // apart.
    EXPECT_EQ(dec->Decode(junk.data(), pcm.data()), 0);
    for (std::int16_t v : pcm) ASSERT_EQ(v, 0x5A5A);

    // The defaults: 3/2 + LFE in the order L, C, R, Ls, Rs, LFE; compare
    // with the core decoding the same frames.
    Ac3Params params;
    // Each frame's output overlaps with the one before, so both decoders have to start fresh and
    // take the same three frames in order.
    Decoded core = DecodeCore({frames[0], frames[1], frames[2]}, params);
    std::vector<std::int16_t> all;
    for (int i = 0; i < 3; ++i) {
        // Decode is given no length, so the pointer has to lead to a whole frame.
        ASSERT_EQ(dec->Decode(frames[static_cast<std::size_t>(i)].data(), pcm.data()), 0);
        all.insert(all.end(), pcm.begin(), pcm.end());
    }
    EXPECT_EQ(all, core.pcm);

    // A corrupt frame fails with -1.
    Frame bad(frames[1]);
    // One bit flipped in the middle, with the CRCs left as they were, makes the checksum fail
    // while the sync word and header stay valid.
    bad[bad.size() / 2] ^= 0x0100;
    EXPECT_EQ(dec->Decode(bad.data(), pcm.data()), -1);
    EXPECT_EQ(m_destroy(dec), 0);
}

}  // namespace
}  // namespace chorus::test
