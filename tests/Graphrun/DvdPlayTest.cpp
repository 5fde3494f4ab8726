// The dvdauthor test disc through the graph's DVD source: its menu, its
// buttons, its titles and chapters against lsdvd's view of the disc, title
// play to the end and back to the menu.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <fstream>
#include <string>
#include <vector>

#include "PlayerHarness.h"

namespace {

using graphrun_test::fixtures;
using graphrun_test::PlayerHarness;
using platform::ScopedSetting;
using platform::Setting;

constexpr std::int32_t kButtonsAllowedBit = 17;  // kGraphUopSelectOrActivateButton

struct LsdvdTitle {
    int seconds = 0;  // whole seconds of the length
    int chapters = 0;
    int audio = 0;
    int subpictures = 0;
    int angles = 0;
    std::vector<double> chapterSeconds;
    int width = 0;
    int height = 0;
    bool pal = false;
    std::vector<std::string> audioLanguages;
    std::vector<int> audioChannels;
    std::vector<int> audioBits;  // of linear PCM, 0 for the other codings
    std::vector<std::string> subpictureLanguages;
};

// fixtures/dvd/lsdvd.txt, as `lsdvd -x` prints it.
std::vector<LsdvdTitle> lsdvd_titles() {
    std::vector<LsdvdTitle> titles;
    std::ifstream in(fixtures() / "dvd" / "lsdvd.txt");
    std::string line;
    while (std::getline(in, line)) {
        int n, h, m, s, ms, chapters, cells, audio, subs;
        char lang[3] = {};
        if (std::sscanf(line.c_str(), "Title: %d, Length: %d:%d:%d.%d Chapters: %d, Cells: %d, Audio streams: %d, Subpictures: %d",
                        &n, &h, &m, &s, &ms, &chapters, &cells, &audio, &subs) == 9) {
            LsdvdTitle t;
            t.seconds = h * 3600 + m * 60 + s;
            t.chapters = chapters;
            t.audio = audio;
            t.subpictures = subs;
            titles.push_back(t);
        } else if (titles.empty()) {
            continue;
        } else if (line.find("VTS:") != std::string::npos) {
            titles.back().pal = line.find("Format: PAL") != std::string::npos;
            const auto w = line.find("Width: ");
            const auto hh = line.find("Height: ");
            if (w != std::string::npos) titles.back().width = std::atoi(line.c_str() + w + 7);
            if (hh != std::string::npos) titles.back().height = std::atoi(line.c_str() + hh + 8);
        } else if (std::sscanf(line.c_str(), " Chapter: %d, Length: %d:%d:%d.%d", &n, &h, &m, &s, &ms) == 5) {
            titles.back().chapterSeconds.push_back(h * 3600 + m * 60 + s + ms / 1000.0);
        } else if (std::sscanf(line.c_str(), " Number of Angles: %d", &n) == 1) {
            titles.back().angles = n;
        } else if (std::sscanf(line.c_str(), " Audio: %d, Language: %2s", &n, lang) == 2) {
            titles.back().audioLanguages.push_back(lang);
            const auto channels = line.find("Channels: ");
            titles.back().audioChannels.push_back(channels == std::string::npos ? -1 : std::atoi(line.c_str() + channels + 10));
            const auto bits = line.find("Quantization: ");
            titles.back().audioBits.push_back(bits == std::string::npos ? -1 : std::atoi(line.c_str() + bits + 14));
        } else if (std::sscanf(line.c_str(), " Subtitle: %d, Language: %2s", &n, lang) == 2) {
            titles.back().subpictureLanguages.push_back(lang);
        }
    }
    return titles;
}

class DvdPlay : public ::testing::Test {
protected:
    void SetUp() override {
        titles = lsdvd_titles();
        if (titles.size() < 2) GTEST_SKIP() << "dvd fixtures missing: run tools/make-fixtures.sh";
        ASSERT_TRUE(player.loaded());
    }

    // Runs one player call that must return promptly; a call still running
    // after the limit is a hang, and the process ends rather than wait.
    std::int32_t bounded(const std::function<std::int32_t()>& call) {
        auto answer = std::async(std::launch::async, call);
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fprintf(stderr, "a player call did not return within 20 s\n");
            std::_Exit(EXIT_FAILURE);
        }
        return answer.get();
    }

    bool in_menu_with_buttons() { return player->IsInMenu() == 1 && player->IsOperationAllowed(kButtonsAllowedBit) == 1; }
    std::uint32_t button() {
        std::uint32_t count = 0, current = 0;
        return player->GetCurrentButton(&count, &current) ? current : 0;
    }
    std::int32_t chapter() {
        std::int32_t title = 0, chapter = 0;
        GraphTimeCode time;
        return player->GetLocation(&title, &chapter, &time) ? chapter : -1;
    }
    // The played position, in seconds.
    double seconds_played() {
        std::int32_t title = 0, chapter = 0;
        GraphTimeCode time;
        if (!player->GetLocation(&title, &chapter, &time)) return -1.0;
        const int frames = (time.frames >> 4 & 3) * 10 + (time.frames & 15);
        const double rate = (time.frames >> 6) == 3 ? 30.0 : 25.0;
        return time.hours * 3600.0 + time.minutes * 60.0 + time.seconds + frames / rate;
    }
    std::int32_t title() {
        std::int32_t title = 0, chapter = 0;
        GraphTimeCode time;
        return player->GetLocation(&title, &chapter, &time) ? title : -1;
    }
    void check_title(int number) {
        SCOPED_TRACE("title " + std::to_string(number));
        const LsdvdTitle& t = titles[static_cast<std::size_t>(number - 1)];
        std::int32_t chapters = 0;
        EXPECT_EQ(player->GetNumberOfChapters(number, &chapters), 1);
        EXPECT_EQ(chapters, t.chapters);
        GraphTimeCode total;
        std::int32_t seconds = 0;
        EXPECT_EQ(player->GetTotalTitleTime(&total, &seconds), 1);
        EXPECT_EQ(seconds, t.seconds);
        std::uint32_t count = 0, current = 99;
        EXPECT_EQ(player->GetCurrentAudio(&count, &current), 1);
        EXPECT_EQ(count, static_cast<std::uint32_t>(t.audio));
        EXPECT_EQ(current, 0u);
        for (std::size_t i = 0; i < t.audioLanguages.size(); ++i) {
            char name[kGraphLanguageNameSize], code[kGraphLanguageCodeSize];
            EXPECT_EQ(player->GetAudioLanguage(static_cast<std::uint32_t>(i), name, code), 1);
            EXPECT_EQ(std::string(code), t.audioLanguages[i]);
        }
        {
            // A stream the title does not have has no language.
            char name[kGraphLanguageNameSize], code[kGraphLanguageCodeSize];
            EXPECT_EQ(player->GetAudioLanguage(7, name, code), 0);
            EXPECT_STREQ(code, "xx");
            EXPECT_STREQ(name, "Unknown");
        }
        for (std::size_t i = 0; i < t.subpictureLanguages.size(); ++i) {
            char name[kGraphLanguageNameSize], code[kGraphLanguageCodeSize];
            EXPECT_EQ(player->GetSubpictureLanguage(static_cast<std::uint32_t>(i), name, code), 1);
            EXPECT_EQ(std::string(code), t.subpictureLanguages[i]);
        }
        std::int32_t disabled = 0;
        EXPECT_EQ(player->GetCurrentSubpicture(&count, &current, &disabled), 1);
        if (t.subpictures > 0) {
            EXPECT_EQ(count, static_cast<std::uint32_t>(t.subpictures));
        }
        EXPECT_EQ(player->GetCurrentAngle(&count, &current), 1);
        EXPECT_EQ(count, static_cast<std::uint32_t>(t.angles));
        EXPECT_EQ(current, 1u);
        GraphTitleAttributes attributes;
        EXPECT_EQ(player->GetTitleAttributes(number, &attributes), 1);
        EXPECT_EQ(attributes.video.frameHeight, t.pal ? 576u : 480u);
        EXPECT_EQ(attributes.audioStreamCount, static_cast<std::uint32_t>(t.audio));
        // Every audio stream's channels and bits, once its data has played
        // (the title's packs carry all of its streams).
        const auto shapes_known = [&] {
            if (player->GetTitleAttributes(number, &attributes) != 1 || attributes.audioStreamCount == 0) return false;
            for (std::uint32_t i = 0; i < attributes.audioStreamCount; ++i)
                if (attributes.audio[i].channels == 0) return false;
            return true;
        };
        EXPECT_TRUE(player.wait(shapes_known, {}, 20000)) << "the audio streams' channels were never known";
        for (std::size_t i = 0; i < t.audioChannels.size() && i < attributes.audioStreamCount; ++i) {
            SCOPED_TRACE("audio stream " + std::to_string(i + 1));
            EXPECT_EQ(attributes.audio[i].channels, static_cast<std::uint32_t>(t.audioChannels[i]));
            EXPECT_EQ(attributes.audio[i].quantization, static_cast<std::uint32_t>(t.audioBits[i]));
        }
        GraphAudioAttributes current_audio;
        EXPECT_EQ(player->GetAudioAttributes(&current_audio), 1);
        EXPECT_EQ(current_audio.channels, static_cast<std::uint32_t>(t.audioChannels[0]));
        // The picture size, once it decodes: never a size of the other TV
        // system (the decoder can keep the last title's size into a short
        // title; then the size is not known yet).
        GraphVideoAttributes video;
        if (number == 1) {
            EXPECT_TRUE(player.wait([&] { return player->GetVideoAttributes(&video) == 1 && video.sourceWidth != 0; },
                                    {}, 20000));
            EXPECT_EQ(video.sourceWidth, static_cast<std::uint32_t>(t.width));
            EXPECT_EQ(video.sourceHeight, static_cast<std::uint32_t>(t.height));
        } else {
            EXPECT_EQ(player->GetVideoAttributes(&video), 1);
            if (video.sourceWidth != 0) {
                EXPECT_EQ(video.sourceWidth, static_cast<std::uint32_t>(t.width));
                EXPECT_EQ(video.sourceHeight, static_cast<std::uint32_t>(t.height));
            }
        }
    }

    std::vector<LsdvdTitle> titles;
    PlayerHarness player;
    ScopedSetting drives{Setting::Drives, "V=" + (fixtures() / "dvd" / "folder").string()};
    ScopedSetting noOptical{Setting::OpticalDevices, ""};
};

TEST_F(DvdPlay, MenuButtonsTitlesAndChapters) {
    ASSERT_EQ(player->SetFileName(""), 1);
    EXPECT_EQ(player->IsFileMode(), 0);
    EXPECT_EQ(player->SelectButton(kGraphButtonRight), 0);  // no graph, no menu
    ASSERT_EQ(player->Play(), 1);

    // First play jumps to the menu, which waits for a button.
    ASSERT_TRUE(player.wait([&] { return in_menu_with_buttons(); }));
    std::int32_t domain = 0;
    EXPECT_EQ(player->GetCurrentDomain(&domain), 1);
    EXPECT_EQ(domain, kGraphDomainVideoManagerMenu);
    std::int32_t count = 0, current = 0;
    EXPECT_EQ(player->GetVolumeInfo(&count, &current), 1);
    EXPECT_EQ(count, static_cast<std::int32_t>(titles.size()));
    EXPECT_EQ(button(), 1u);
    {
        // The menu as tools/fixtures/dvd.sh authors it: three buttons (known
        // once the menu's pictures play).
        std::uint32_t buttons = 0, current = 0;
        EXPECT_TRUE(player.wait([&] { return player->GetCurrentButton(&buttons, &current) == 1 && buttons == 3u; },
                                {}, 20000));
        EXPECT_EQ(buttons, 3u);
    }
    EXPECT_EQ(player->SelectButton(kGraphButtonRight), 1);
    EXPECT_EQ(button(), 2u);
    EXPECT_EQ(player->SelectButton(kGraphButtonLeft), 1);
    EXPECT_EQ(button(), 1u);

    // Button 1 plays title 1 from its first chapter.
    EXPECT_EQ(player->ActivateButton(), 1);
    ASSERT_TRUE(player.wait([&] { return player->IsInMenu() == 0 && title() == 1; }));
    EXPECT_NE(std::find(player.events().begin(), player.events().end(), kGraphEventTitleChange), player.events().end());
    EXPECT_EQ(chapter(), 1);
    const double titleStart = seconds_played();
    EXPECT_EQ(player->SelectButton(kGraphButtonRight), 0);  // outside a menu: refused
    EXPECT_EQ(player->ActivateButton(), 0);
    check_title(1);
    {
        // Another title's chapters and streams are not known while title 1
        // plays: refused, nothing written.
        std::int32_t chapters = -7;
        EXPECT_EQ(player->GetNumberOfChapters(2, &chapters), 0);
        EXPECT_EQ(chapters, -7);
        GraphTitleAttributes other;
        other.audioStreamCount = 99;
        EXPECT_EQ(player->GetTitleAttributes(2, &other), 0);
        EXPECT_EQ(other.audioStreamCount, 99u);
    }
    char name[kGraphLanguageNameSize], code[kGraphLanguageCodeSize];
    EXPECT_EQ(player->GetAudioLanguage(0, name, code), 1);
    EXPECT_STREQ(name, "English");
    EXPECT_EQ(player->GetAudioLanguage(1, name, code), 1);
    EXPECT_STREQ(name, "French");
    GraphAudioAttributes audio;
    EXPECT_EQ(player->GetAudioAttributes(&audio), 1);
    EXPECT_EQ(audio.format, kGraphAudioFormatAc3);
    EXPECT_EQ(audio.language, 'e' | 'n' << 8);

    // Chapter 2 is reported when its pictures play, not when the source
    // reads them; the position is read after the event has been handled,
    // so it can only be late; the start of the title is read late too on a
    // busy machine, which the margin allows for (reported from the source,
    // chapter 2 came 1.2 s early).
    ASSERT_TRUE(player.wait([&] { return chapter() == 2; }));
    const double chapterTwo = seconds_played() - titleStart;
    std::fprintf(stderr, "chapter 2 reported at %.3f s of the title\n", chapterTwo);
    EXPECT_GE(chapterTwo, titles[0].chapterSeconds[0] - 0.6);

    // It plays through its chapters to its end, whose post command calls
    // the menu; here at twice the speed.
    EXPECT_EQ(player->ForwardScan(2.0), 1);
    EXPECT_EQ(player->GetState(), kGraphStateScanning);
    ASSERT_TRUE(player.wait([&] { return chapter() == titles[0].chapters; }));
    ASSERT_TRUE(player.wait([&] { return in_menu_with_buttons(); }));

    // Button 2: title 1's pre command jumps to its chapter 3.
    for (int i = 0; i < 3 && button() != 2; ++i) player->SelectButton(kGraphButtonRight);
    ASSERT_EQ(button(), 2u);
    EXPECT_EQ(player->ActivateButton(), 1);
    ASSERT_TRUE(player.wait([&] { return player->IsInMenu() == 0; }));
    EXPECT_EQ(title(), 1);
    EXPECT_EQ(chapter(), 3);
    // The title change ended the scan.
    EXPECT_EQ(player->GetState(), kGraphStateRunning);
    double speed = 0;
    EXPECT_EQ(player->GetScanRate(&speed), 1);
    EXPECT_EQ(speed, 1.0);

    // Within the title playing, chapters and the title's start are reached
    // by number.
    EXPECT_EQ(player->ChapterPlay(1, 2), 1);
    ASSERT_TRUE(player.wait([&] { return chapter() == 2; }));
    EXPECT_EQ(title(), 1);
    EXPECT_EQ(player->TitlePlay(1), 1);
    ASSERT_TRUE(player.wait([&] { return chapter() == 1; }));

    // Another title by number is refused at once, and play goes on.
    for (const char* call : {"TitlePlay", "ChapterPlay", "TimePlay"}) {
        SCOPED_TRACE(call);
        const std::string name = call;
        EXPECT_EQ(bounded([&] {
                      if (name == "TitlePlay") return player->TitlePlay(2);
                      if (name == "ChapterPlay") return player->ChapterPlay(2, 1);
                      return player->TimePlay(2, GraphTimeCode{0, 0, 1, 0});
                  }),
                  0);
        EXPECT_EQ(title(), 1);
    }

    // Title 2 through the menu's third button.
    EXPECT_EQ(player->MenuCall(kGraphMenuTitle), 1);
    ASSERT_TRUE(player.wait([&] {
        std::int32_t domain = 0;
        return player->GetCurrentDomain(&domain) == 1 && domain == kGraphDomainVideoManagerMenu &&
               in_menu_with_buttons();
    }));
    for (int i = 0; i < 3 && button() != 3; ++i) player->SelectButton(kGraphButtonRight);
    ASSERT_EQ(button(), 3u);
    EXPECT_EQ(player->ActivateButton(), 1);
    ASSERT_TRUE(player.wait([&] { return title() == 2 && player->IsInMenu() == 0; }));
    check_title(2);

    EXPECT_EQ(player->Stop(), 1);
    EXPECT_EQ(player->GetState(), kGraphStateStopped);
    EXPECT_EQ(player->GetVolumeInfo(&count, &current), 0);
}

}  // namespace
