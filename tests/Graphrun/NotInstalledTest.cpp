// A process in which GStreamer finds no elements (the ctest entry
// graphrun_not_installed_test points it at an empty plugin folder): building
// a graph shows the "not installed properly" box, Play fails, and nothing
// crashes. In the normal run this case is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Library.h"
#include "MessageBox.h"
#include "PlayerHarness.h"

namespace {

TEST(NotInstalled, BuildingAGraphShowsTheBoxAndPlayFails) {
    if (!std::getenv("GRAPHRUN_EXPECT_NO_GSTREAMER")) GTEST_SKIP() << "runs as graphrun_not_installed_test";
    std::vector<std::pair<std::string, std::string>> boxes;
    platform::set_message_box_sink([&](std::string_view text, std::string_view caption) {
        boxes.emplace_back(std::string(text), std::string(caption));
    });
    graphrun_test::PlayerHarness player;
    ASSERT_TRUE(player.loaded());

    player->SetFileName("");
    EXPECT_EQ(player->Play(), 0);
    EXPECT_EQ(player->GetState(), kGraphStateStopped);
    player->SetFileName((graphrun_test::fixtures() / "files" / "l3_8k_cbr.mp3").c_str());
    EXPECT_EQ(player->Play(), 0);
    EXPECT_EQ(player->GetState(), kGraphStateStopped);
    platform::set_message_box_sink({});

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].first, "DirectShow DVD software not installed properly.\nPress OK to end the app.");
    EXPECT_EQ(boxes[0].second, "Error(COM_CreateInterface - TYPE_DVD)");
    EXPECT_EQ(boxes[1].first, "DirectShow software not installed properly.\nPress OK to end the app.");
    EXPECT_EQ(boxes[1].second, "Error(COM_CreateInterface - else)");
    std::int32_t event = -1;
    EXPECT_EQ(player->HandleGraphEvent(0, 0, &event), 0);
    EXPECT_EQ(event, kGraphEventNone);
}

}  // namespace

namespace {

// The three exports, as the DVD component and the player windows use them.
TEST(Exports, CreateNewAndDestroyKeepOnePlayer) {
    auto library = platform::Library::load("graphrun.dll");
    ASSERT_TRUE(library);
    auto create = library->function<GraphDllClassCreateFn>("DllClass_Create");
    auto make = library->function<GraphDllClassNewFn>("DllClass_New");
    auto destroy = library->function<GraphDllClassDestroyFn>("DllClass_Destroy");
    ASSERT_TRUE(create && make && destroy);

    EXPECT_EQ(create(nullptr), 0);
    IGraphPlayer* player = nullptr;
    ASSERT_EQ(create(&player), 1);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetState(), kGraphStateStopped);
    std::int32_t flags = 0, index = 0, mode = -1;
    EXPECT_EQ(player->GetRenderFlags(&flags), 1);
    EXPECT_EQ(flags, kGraphRenderFlagsDefault);
    EXPECT_EQ(player->GetParentalLevelIndex(&index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(player->GetVideoModePreference(&mode), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(player->SetParentalLevelIndex(4), 0);
    EXPECT_EQ(player->SetParentalLevelIndex(3), 1);
    EXPECT_EQ(player->IsOperationAllowed(8), 1);  // nothing read yet: nothing prohibited
    EXPECT_EQ(player->IsOperationAllowed(40), 0);

    IGraphPlayer* replaced = make();  // the one instance is made anew
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->GetParentalLevelIndex(&index), 1);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(destroy(nullptr), 0);
    EXPECT_EQ(destroy(replaced), 1);
    EXPECT_EQ(destroy(replaced), 0);  // no longer the current player
}

}  // namespace
