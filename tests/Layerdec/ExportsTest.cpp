// The built module: loaded by file name like the audio host does, with its
// two entry points found by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "IAudioDec.h"

namespace {

std::string module_path() {
    // The module is built next to the test executable (the program folder).
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Layerdec.so").string();
}

TEST(LayerdecModule, ExportsCreateAndDestroyByName) {
    void* lib = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto create = reinterpret_cast<AudioDecCreateFn>(dlsym(lib, "AUDIODEC_Create"));
    auto destroy = reinterpret_cast<AudioDecDestroyFn>(dlsym(lib, "AUDIODEC_Destroy"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(dlsym(lib, "_ZN8layerdec14create_decoderEPP9IAudioDec"), nullptr) << "internal symbols stay hidden";
    IAudioDec* a = nullptr;
    IAudioDec* b = nullptr;
    ASSERT_EQ(create(&a), 0);
    ASSERT_EQ(create(&b), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetStatus(), 0);
    std::int32_t mode = 0;
    EXPECT_EQ(a->GetParam(param_id(MpaParam::OutputMode), &mode), 0);
    EXPECT_EQ(mode, 2);
    int other = 0;
    EXPECT_EQ(destroy(reinterpret_cast<IAudioDec*>(&other)), -1);
    EXPECT_EQ(destroy(a), 0);
    EXPECT_EQ(destroy(nullptr), 0);
    dlclose(lib);
}

}  // namespace
