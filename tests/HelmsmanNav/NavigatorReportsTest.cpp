// What the navigator refuses and reports: title sets whose files cannot be
// read (message 2027 and the last error), and button numbers the menu does
// not have.
#include <filesystem>
#include <functional>
#include <string>

#include "NavigatorFixture.h"

namespace helmsman {
namespace {

namespace fs = std::filesystem;

class NavigatorReports : public test::NavigatorFixture {
protected:
    // The menu's buttons as the engine double answers them: 1 and 2 jump to
    // title 1, 3 to title 2.
    void menu_buttons() {
        std::scoped_lock lock(engine->mutex);
        engine->buttons[1] = {0x30, 0x02, 0, 0, 0, 0x01, 0, 0};
        engine->buttons[2] = {0x30, 0x02, 0, 0, 0, 0x01, 0, 0};
        engine->buttons[3] = {0x30, 0x02, 0, 0, 0, 0x02, 0, 0};
    }
    std::uint32_t title() {
        std::uint32_t t = 0;
        nav->GetTitle(&t);
        return t;
    }
};

// Title set 2 damaged two ways, reached two ways: by TitlePlay and by the
// menu button whose command jumps to title 2.
TEST_F(NavigatorReports, ATitleSetThatCannotBeReadIsReported) {
    const std::pair<const char*, std::function<void(const fs::path&)>> damages[] = {
        {"information file and its backup unreadable",
         [](const fs::path& video_ts) {
             for (const char* name : {"VTS_02_0.IFO", "VTS_02_0.BUP"}) {
                 std::ofstream(video_ts / name, std::ios::binary | std::ios::trunc) << std::string(100, '\0');
                 fs::permissions(video_ts / name, fs::perms::none);
             }
         }},
        {"video file missing", [](const fs::path& video_ts) { fs::remove(video_ts / "VTS_02_1.VOB"); }},
    };
    for (const auto& [damage, change] : damages) {
        for (const bool by_button : {false, true}) {
            SCOPED_TRACE(std::string(damage) + (by_button ? ", by the menu's button" : ", by TitlePlay"));
            engine->reset_script();
            posted.clear();
            start(disc_copy(change));
            menu_buttons();
            ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; }));
            EXPECT_EQ(nav->GetLastError(), 0u);
            if (by_button)
                EXPECT_EQ(nav->ButtonSelectAndActivate(3), 0u);  // the command ran and found no title
            else
                EXPECT_EQ(nav->TitlePlay(2), kNotPossible);
            EXPECT_TRUE(wait_for([&] { return error_messages() == 1; }));
            EXPECT_EQ(nav->GetLastError(), kTitleSetUnreadable);
            // The menu goes on: title 1 still plays.
            EXPECT_EQ(nav->TitlePlay(1), 0u);
            EXPECT_TRUE(wait_for([&] { return domain() == 6 && plays() == 2; }));
            nav->Close();
            destroy(nav);
            nav = nullptr;
        }
    }
}

// A disc whose first play jumps straight into a title set that cannot be
// read fails in the worker's first step, inside Helmsman_Create, before
// the caller has named its window. The navigator is made all the same, and
// the error reaches the window once it is named: the window is set only
// after the worker has certainly failed.
TEST_F(NavigatorReports, AnErrorBeforeTheWindowIsSetReachesItWhenSet) {
    const fs::path damaged = test::fixtures() / "baddisc" / "dvd";
    if (!fs::exists(damaged / "intact" / "VIDEO_TS" / "VIDEO_TS.IFO"))
        GTEST_SKIP() << "no baddisc fixtures: run tools/make-fixtures.sh";
    for (const char* damage : {"vob-missing", "vts-ifo-bup-missing", "vts-ifo-bup-zeroed",
                               "vts-ifo-bup-random"}) {
        SCOPED_TRACE(damage);
        engine->reset_script();
        posted.clear();
        test::bind_drives("V=" + (damaged / damage).string());
        auto p = param();
        ASSERT_EQ(create(&p, &nav), 0u) << "the first play's failure does not refuse the navigator";
        ASSERT_NE(nav, nullptr);
        ASSERT_TRUE(wait_for([&] { return nav->GetLastError() == kTitleSetUnreadable; }));
        EXPECT_EQ(error_messages(), 0u);
        // With nothing to play the navigator has exited, and says so; the
        // window is taken all the same.
        const std::uint32_t set = nav->SetConfig(helmsman::config::NotifyWindow, static_cast<platform::WindowHandle>(&window));
        EXPECT_TRUE(set == 0u || set == kExited) << std::hex << set;
        EXPECT_TRUE(wait_for([&] { return error_messages() == 1; }));
        EXPECT_EQ(nav->GetLastError(), kTitleSetUnreadable);
        EXPECT_EQ(plays(), 0u) << "nothing of the title was sent";
        nav->Close();
        destroy(nav);
        nav = nullptr;
    }
}

// The intact disc of the same making plays its title with no error.
TEST_F(NavigatorReports, TheIntactDiscOfTheDamagedOnesPlaysItsTitle) {
    const fs::path intact = test::fixtures() / "baddisc" / "dvd" / "intact";
    if (!fs::exists(intact / "VIDEO_TS" / "VIDEO_TS.IFO")) GTEST_SKIP() << "no baddisc fixtures";
    start(intact);
    EXPECT_TRUE(wait_for([&] { return domain() == 6 && plays() == 1; }));
    EXPECT_EQ(nav->GetLastError(), 0u);
    EXPECT_EQ(error_messages(), 0u);
}

// ButtonSelectAndActivate with numbers the menu has and has not: only the
// menu's own buttons run a command.
TEST_F(NavigatorReports, ButtonNumbersTheMenuDoesNotHaveAreRefused) {
    struct Case {
        std::uint32_t button;
        std::uint32_t result;
        std::uint32_t title;  // the title it plays; 0: none
    };
    const Case cases[] = {
        {1, 0, 1}, {3, 0, 2},
        {0, kNotPossible, 0}, {4, kNotPossible, 0}, {36, kNotPossible, 0},
        {37, kNotPossible, 0}, {63, kNotPossible, 0}, {64, kNotPossible, 0}, {65535, kNotPossible, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button));
        engine->reset_script();
        start(test::fixtures() / "dvd" / "folder");
        menu_buttons();
        ASSERT_TRUE(wait_for([&] { return domain() == 4 && plays() == 1; }));
        EXPECT_EQ(nav->ButtonSelectAndActivate(c.button), c.result);
        // The title the button played, or (after a refusal) the one button 2
        // plays next: nothing came in between.
        const std::uint32_t expected = c.title ? c.title : 1;
        if (!c.title) {
            EXPECT_EQ(nav->ButtonSelectAndActivate(2), 0u);
        }
        EXPECT_TRUE(wait_for([&] { return domain() == 6 && title() == expected && plays() >= 2; }));
        EXPECT_EQ(plays(), 2u) << "one title play after the menu";
        nav->Close();
        destroy(nav);
        nav = nullptr;
    }
}

}  // namespace
}  // namespace helmsman
