// The caption engine component: its command order against a recording
// caption engine, then the stand-in engine of this system end to end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "Ccictrl2.h"
#include "ComponentTest.h"
#include "Library.h"

using testing_engine::commands;
using Calls = std::vector<std::string>;

namespace {

class CaptionEngine : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        m_cci.SetFileName("capt.txt");
        m_cci.SetStartSector(150);
        QObject::connect(&m_cci, &TCCIControl::OnCapErase, [this] { m_events += "erase;"; });
        QObject::connect(&m_cci, &TCCIControl::OnCapDisplay, [this] { m_events += "display;"; });
        QObject::connect(&m_cci, &TCCIControl::OnCapSkip, [this] { m_events += "skip;"; });
        // Open succeeds only if commands 0 and 3 both answer nonzero, so a test of a refusal sets
        // one of them back to 0.
        fake::set("ret.0", 1);
        fake::set("ret.3", 1);
    }
    TCCIControl m_cci;
    std::string m_events;
};

}  // namespace

TEST_F(CaptionEngine, OpenSendsItsCommandsInOrder) {
    fake::set("ret.9", 4242);
    ASSERT_TRUE(m_cci.Open(77));
    // The start sector set before Open goes out as command 7, and the answer to command 9 becomes
    // the browser window.
    EXPECT_EQ(commands(), (Calls{"0(0,77,capt.txt,1)", "3(0)", "7(150)", "8(0)", "9(77)", "10(0)"}));
    EXPECT_EQ(m_cci.GetBrowserWindow(), 4242u);
    m_cci.Close();
    EXPECT_EQ(commands(), Calls{"2(0)"});
    EXPECT_FALSE(m_cci.IsBound());
}

TEST_F(CaptionEngine, HiddenBrowserAndRefusals) {
    m_cci.SetBrowserVisible(false);
    ASSERT_TRUE(m_cci.Open(1));
    EXPECT_FALSE(testing_engine::contains(commands(), "10(0)"));

    fake::set("ret.0", 0);
    EXPECT_FALSE(m_cci.Open(1));
    // A refused command 0 ends Open at once: command 3 is not sent, but 2 still is, the same
    // command Close sends.
    EXPECT_EQ(commands(), (Calls{"0(0,1,capt.txt,1)", "2(0)"}));
    fake::set("ret.0", 1);
    fake::set("ret.3", 0);
    EXPECT_FALSE(m_cci.Open(1));
    EXPECT_EQ(commands(), (Calls{"0(0,1,capt.txt,1)", "3(0)", "2(0)"}));

    m_cci.SetFileName("0");
    EXPECT_FALSE(m_cci.Open(1));
    m_cci.SetFileName(QString(256, 'n'));  // no room for its NUL
    EXPECT_FALSE(m_cci.Open(1));
    // Both names are turned down before any command reaches the engine.
    EXPECT_TRUE(commands().empty());
}

TEST_F(CaptionEngine, RunRaisesTheEventTheEngineAsksFor) {
    ASSERT_TRUE(m_cci.Open(1));
    fake::set("ret.26", 3);
    fake::set("ret.27", 9000);
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, ""}, {1, "erase;"}, {2, "display;"}, {3, "skip;"}, {4, ""}, {-1, ""},
    };
    for (auto [answer, events] : cases) {
        SCOPED_TRACE(answer);
        m_events.clear();
        fake::set("ret.15", answer);
        // Drops what Open or the previous round left in the record, so that calls[0] below is this
        // Run's first command.
        fake::take();
        // Run hands back the engine's answer unchanged, even 4 and -1, which raise no signal.
        EXPECT_EQ(m_cci.Run(500), answer);
        EXPECT_EQ(m_events, events);
        const Calls calls = commands();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], "15(500)");
    }
    EXPECT_EQ(m_cci.DispRows(), 3);
    EXPECT_EQ(m_cci.SkipPos(), 9000u);
}

TEST_F(CaptionEngine, RecordsAndSettings) {
    ASSERT_TRUE(m_cci.Open(1));
    fake::take();
    const orvex::Rect rect{10, 20, 330, 260};
    m_cci.SetBrowserRect(&rect);
    orvex::Rect back;
    m_cci.GetBrowserRect(&back);
    // 1 and 400 are the recording engine's own values, not the 10 and 260 just sent, so the
    // rectangle is asked of the engine and not remembered.
    EXPECT_EQ(back.left, 1);
    EXPECT_EQ(back.bottom, 400);
    cci::TCCI_DISPLAYINFO_PARAM info;
    std::memset(&info, 0x55, sizeof info);
    m_cci.GetDisplayInfo(&info);
    EXPECT_EQ(info.LinePosition, 12);
    EXPECT_STREQ(info.Text, "row");
    EXPECT_EQ(info.Reserved, 0);  // zero-filled before the engine writes
    m_cci.SetChannel(2);
    m_cci.MoveCapPos(77);
    m_cci.SetBrowserVisible(false);
    EXPECT_EQ(commands(), (Calls{"13(0,10,20,330,260)", "14(0)", "16(0)", "6(2)", "8(77)", "11(0)"}));
}

TEST_F(CaptionEngine, UnboundOperationsDoNothing) {
    EXPECT_EQ(m_cci.Run(5), 0);
    EXPECT_FALSE(m_cci.IsChannel_1());
    m_cci.MoveCapPos(3);
    m_cci.SetChannel(2);
    // The channel is kept although there is no engine to send it to.
    EXPECT_EQ(m_cci.Channel(), 2);
    EXPECT_TRUE(fake::take().empty());
}

TEST(CaptionStandIn, ShowsAndErasesCaptionsAtTheirPositions) {
    const std::string path = "/tmp/components-cci-" + std::to_string(::getpid()) + ".txt";
    {
        // The inner scope closes the stream, so the list is on disk before Open reads it.
        std::ofstream list(path);
        list << "# first sector, end sector, rows\n10 20 Hello|World\n30 40 Again\n";
    }
    platform::set_library_search_path({ORVEX_BIN_DIR});
    TCCIControl cci;
    cci.SetFileName(QString::fromStdString(path));
    cci.SetStartSector(1000);
    int displays = 0, erases = 0;
    QObject::connect(&cci, &TCCIControl::OnCapDisplay, [&] { ++displays; });
    QObject::connect(&cci, &TCCIControl::OnCapErase, [&] { ++erases; });
    ASSERT_TRUE(cci.Open(1));
    EXPECT_TRUE(cci.IsChannel_1());
    EXPECT_FALSE(cci.IsChannel_2());
    // Sectors in the list count from the start sector: 1005 - 1000 = 5 lies before the first
    // caption at 10, while 1012 gives 12, inside 10 to 20.
    EXPECT_EQ(cci.Run(1005), 0);
    EXPECT_EQ(cci.Run(1012), 2);
    EXPECT_EQ(cci.DispRows(), 2);
    cci::TCCI_DISPLAYINFO_PARAM first, second;
    // Each call yields the next row of the caption, so the order of these two matters.
    cci.GetDisplayInfo(&first);
    cci.GetDisplayInfo(&second);
    EXPECT_STREQ(first.Text, "Hello");
    EXPECT_STREQ(second.Text, "World");
    EXPECT_EQ(second.LinePosition, first.LinePosition + 1);
    EXPECT_EQ(cci.Run(1015), 0);  // still the same caption
    // 25 falls in the gap between 20 and 30, which erases the first caption; 35 then displays the
    // second.
    EXPECT_EQ(cci.Run(1025), 1);
    EXPECT_EQ(cci.Run(1035), 2);
    EXPECT_EQ(cci.DispRows(), 1);
    EXPECT_EQ(displays, 2);
    EXPECT_EQ(erases, 1);
    cci.Close();
    cci.SetFileName("/tmp/components-cci-missing.txt");
    EXPECT_FALSE(cci.Open(1));
    cci.Close();
    // The search path outlives this test, so it is put back for those that follow in the same
    // process.
    platform::set_library_search_path({});
    std::remove(path.c_str());
}
