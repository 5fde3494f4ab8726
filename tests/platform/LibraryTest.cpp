// Loading libraries by the names the engines use. The doubles are built
// next to this test (answer 1) and under platform-doubles/first (answer 2)
// and platform-doubles/second (answer 3), all as PlatformTestDouble.so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Library.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using AnswerFn = int (*)();

// The search path is shared by the whole process, so it is emptied on both sides of each test.
// Most tests then tell by the double's answer which of the same-named files was loaded.
class LibraryTest : public testing::Test {
protected:
    void SetUp() override {
        set_library_search_path({});
        m_scratch = fs::temp_directory_path() / ("orvex-library-test-" + std::to_string(::getpid()));
        fs::create_directories(m_scratch);
    }
    void TearDown() override {
        set_library_search_path({});
        fs::remove_all(m_scratch);
    }
    // The program folder comes without a trailing separator, so one is added here.
    static std::string doubles(const char* which) { return program_folder() + "/platform-doubles/" + which; }
    // Returns -1 when the function is not found, which no double answers, so a failed lookup
    // cannot pass for a load from the wrong folder.
    static int answer(const Library& lib) {
        auto fn = lib.function<AnswerFn>("PlatformTestDouble_Answer");
        return fn ? fn() : -1;
    }

    // Exists but starts out empty, so it serves as a search folder that holds no library.
    fs::path m_scratch;
};

TEST(LibraryFileName, MapsTheEnginesNamesToSharedObjects) {
    struct Case {
        const char* name;
        const char* file;
    };
    // The last part after either kind of slash is kept, and a .dll ending in any case becomes .so.
    // The rest keeps its case, as SIEVE.so shows; finding the real file despite its case is left
    // to the load. Endings other than .dll stay as they are.
    const Case cases[] = {
        {"Stagehand.Dll", "Stagehand.so"},
        {"SIEVE.DLL", "SIEVE.so"},
        {"graphrun.dll", "graphrun.so"},
        {"C:\\Program Files\\Orvex\\Pictor.dll", "Pictor.so"},
        {"/opt/orvex/bin/Sonora.DLL", "Sonora.so"},
        {"Skins\\Blue/shellface.dll", "shellface.so"},
        {"Chorus", "Chorus.so"},  // no ending: the library ending is implied
        {"Layerdec.so", "Layerdec.so"},
        {"japanese.res", "japanese.res"},
        {".dll", ".dll"},  // an ending with no name is left alone
        {"C:\\Orvex\\", ""},  // a folder alone names no library
    };
    for (const Case& c : cases) EXPECT_EQ(library_file_name(c.name), c.file) << c.name;
}

TEST_F(LibraryTest, LoadsByOddCaseNameFromTheProgramFolder) {
    // The name maps to pLATFORMtESTdOUBLE.so, which matches the file only when case is ignored.
    // path() then reports the name as it is on disk, not as it was asked for.
    auto lib = Library::load("pLATFORMtESTdOUBLE.DLL");
    ASSERT_TRUE(lib) << last_library_error();
    EXPECT_EQ(answer(*lib), 1);
    EXPECT_EQ(lib->path(), program_folder() + "/PlatformTestDouble.so");
}

TEST_F(LibraryTest, LoadsWithTheProgramFolderInFront) {
    // One name uses a backslash and the other a slash before the file, and both must split into
    // the same folder and file.
    for (const std::string& name : {program_folder() + "\\platformtestdouble.dll",
                                    program_folder() + "/PlatformTestDouble.Dll"}) {
        auto lib = Library::load(name);
        ASSERT_TRUE(lib) << name << ": " << last_library_error();
        EXPECT_EQ(answer(*lib), 1);
    }
}

TEST_F(LibraryTest, SearchPathFoldersComeFirstInTheirOrder) {
    // Each of these folders and the program folder hold a file of the same name, so 3 shows that
    // the first search folder wins. The reversed order below must give 2, which rules out a fixed
    // preference for one folder.
    set_library_search_path({doubles("second"), doubles("first")});
    auto lib = Library::load("PlatformTestDouble.dll");
    ASSERT_TRUE(lib) << last_library_error();
    EXPECT_EQ(answer(*lib), 3);
    lib.reset();

    set_library_search_path({doubles("first"), doubles("second")});
    lib = Library::load("platformtestdouble.DLL");
    ASSERT_TRUE(lib) << last_library_error();
    EXPECT_EQ(answer(*lib), 2);
    lib.reset();

    // A folder without the library is passed over; the program folder follows.
    set_library_search_path({m_scratch.string()});
    lib = Library::load("PlatformTestDouble.dll");
    ASSERT_TRUE(lib) << last_library_error();
    EXPECT_EQ(answer(*lib), 1);
}

TEST_F(LibraryTest, AFolderInFrontIsSearchedAlone) {
    set_library_search_path({doubles("second")});
    // The search path alone would give 3; the folder written in the name overrides it and gives 2.
    auto lib = Library::load(doubles("first") + "\\PLATFORMTESTDOUBLE.DLL");
    ASSERT_TRUE(lib) << last_library_error();
    EXPECT_EQ(answer(*lib), 2);

    // The search path and the program folder both hold this library, yet neither is tried once the
    // name carries a folder.
    EXPECT_FALSE(Library::load(m_scratch.string() + "/PlatformTestDouble.dll"));

    // Folder names match ignoring case too.
    lib = Library::load(program_folder() + "\\PLATFORM-DOUBLES\\Second\\platformtestdouble.dll");
    ASSERT_TRUE(lib) << last_library_error();
    EXPECT_EQ(answer(*lib), 3);
    EXPECT_EQ(lib->path(), doubles("second") + "/PlatformTestDouble.so");
    EXPECT_FALSE(Library::load(program_folder() + "/platform-doubles/third/PlatformTestDouble.dll"));
    // A folder that does not exist gets a reason of its own, apart from a folder that lacks the
    // file.
    EXPECT_NE(last_library_error().find("no such folder"), std::string::npos) << last_library_error();
}

TEST_F(LibraryTest, MissingLibraryNamesWhatWasSearched) {
    set_library_search_path({m_scratch.string()});
    EXPECT_FALSE(Library::load("NoSuchEngine.dll"));
    const std::string why = last_library_error();
    // The reason gives the mapped file name, .so and not .dll, and both the search folder and the
    // program folder, so a user can see where the file was expected.
    EXPECT_NE(why.find("NoSuchEngine.so"), std::string::npos) << why;
    EXPECT_NE(why.find(m_scratch.string()), std::string::npos) << why;
    EXPECT_NE(why.find(program_folder()), std::string::npos) << why;

    // The first two names leave no file name after mapping; the third names a folder on a drive
    // letter. The reason is read once, after the third, so it is checked for that one alone.
    EXPECT_FALSE(Library::load(""));
    EXPECT_FALSE(Library::load("C:\\Orvex\\"));
    EXPECT_FALSE(Library::load("Q:\\NotMapped\\Sieve.dll"));
    EXPECT_FALSE(last_library_error().empty());
}

TEST_F(LibraryTest, MissingSymbolIsNullWithAReason) {
    auto lib = Library::load("PlatformTestDouble.dll");
    ASSERT_TRUE(lib) << last_library_error();
    EXPECT_EQ(lib->symbol("PlatformTestDouble_Missing"), nullptr);
    EXPECT_NE(last_library_error().find("PlatformTestDouble_Missing"), std::string::npos) << last_library_error();
    // A failed lookup leaves the library loaded and usable.
    EXPECT_NE(lib->symbol("PlatformTestDouble_Answer"), nullptr);
}

TEST_F(LibraryTest, AFileThatIsNoLibraryFailsWithoutFallingBack) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load reads it.
    std::ofstream(m_scratch / "PlatformTestDouble.so") << "not a shared object\n";
    set_library_search_path({m_scratch.string()});
    // The program folder's copy would load and answer 1. A search folder is passed over only when
    // it lacks the file; one whose file does not load ends the search, so a broken library is not
    // hidden by another copy.
    EXPECT_FALSE(Library::load("PlatformTestDouble.dll"));
    const std::string why = last_library_error();
    EXPECT_NE(why.find("cannot load"), std::string::npos) << why;
    EXPECT_NE(why.find(m_scratch.string()), std::string::npos) << why;
}

TEST_F(LibraryTest, LoadsShareOneInstanceUntilTheLastUnload) {
    using CountFn = int (*)();
    auto first = Library::load("PlatformTestDouble.dll");
    auto second = Library::load("PLATFORMTESTDOUBLE.DLL");
    ASSERT_TRUE(first && second) << last_library_error();
    // The counter lives inside the library and goes up with each call. Calls through the two
    // handles give 1 and then 2, so both reach the same instance, although the names differ in
    // case.
    EXPECT_EQ(first->function<CountFn>("PlatformTestDouble_Count")(), 1);
    EXPECT_EQ(second->function<CountFn>("PlatformTestDouble_Count")(), 2);
    first.reset();
    EXPECT_EQ(second->function<CountFn>("PlatformTestDouble_Count")(), 3);  // still loaded
    second.reset();
    auto again = Library::load("PlatformTestDouble.dll");
    ASSERT_TRUE(again) << last_library_error();
    // A library still held somewhere would go on to 4. The counts here therefore also need earlier
    // tests to have released their handles.
    EXPECT_EQ(again->function<CountFn>("PlatformTestDouble_Count")(), 1);  // fresh after unloading
}

TEST_F(LibraryTest, ThreadsLoadAndUnloadAtOnce) {
    // Answer 2 differs from the program folder's 1, so a load that loses the search path under
    // contention is counted as a failure.
    set_library_search_path({doubles("first")});
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                auto lib = Library::load("PlatformTestDouble.dll");
                // The null check comes first, so a failed load is counted without being
                // dereferenced.
                if (!lib || answer(*lib) != 2) ++failures;
                // The failing lookup makes the threads record error reasons at the same time as
                // they load and unload.
                if (lib && lib->symbol("nothing_here")) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace platform
