// A process in which GStreamer finds no elements (the ctest entry
// graphrun_not_installed_test points it at an empty plugin folder): building
// a graph shows the "not installed properly" box, Play fails, and nothing
// crashes. In the normal run this case is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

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
