// The caption browser fed by the subtitles of a DVD authored with spumux
// (tools/fixtures/captions.sh): a stand-in for the engine's caption ring
// hands the browser's collector thread the lines the caption recognition
// reads from the disc's subtitle units, with the times the engine gives
// them. The listed lines are compared with the texts the subtitles were
// made from, their times with ffprobe's; search, replay, export, the file a
// closed browser leaves, and the cases without lines or selection.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "CaptionBrowser.h"
#include "CaptionRecognizer.h"
#include "CaptionSource.h"
#include "Library.h"
#include "ResourceIds.h"
#include "ResourceText.h"
#include "LanguageChoice.h"
#include "Ctime.h"
#include "EditDistance.h"
#include "FakeEngines.h"
#include "Helmsman.h"
#include "SpuFile.h"

namespace {

using orvex::captions_tools::LumaImage;
using orvex::captions_tools::ReadSubtitleBitmaps;

// Waits in GetCCIData like the engine's caption ring: until a line is
// queued or delivery is switched off.
class RingSource final : public app::DvdCaptionSource {
public:
    // A refusal returns before m_starts is counted and before delivery goes on, so Starts()
    // staying at 0 tells a refused start from one that worked.
    std::uint32_t InitCCI() override {
        std::scoped_lock lock(m_mutex);
        if (m_refuse) return 0x20006;
        m_delivery = true;
        ++m_starts;
        return 0;
    }
    // The flag changes under the lock, then every waiter is woken. Without the wake a collector
    // waiting on an empty queue would never see that delivery ended and its thread could not be
    // joined.
    std::uint32_t CloseCCI() override {
        { std::scoped_lock lock(m_mutex); m_delivery = false; ++m_closes; }
        m_changed.notify_all();
        return 0;
    }
    // Lines still queued are handed out even after delivery is off; only an empty queue gives the
    // error code. No size is passed in, so text must have room for the line and its closing zero.
    std::uint32_t GetCCIData(char* text, std::uint32_t* time) override {
        std::unique_lock lock(m_mutex);
        // Raised and lowered under the lock, which only the wait lets go, so another thread that
        // sees a count above zero knows a caller has entered the wait.
        ++m_waiting;
        // The condition is tested before sleeping and after each wake, so a line queued earlier is
        // not missed and a wake without cause does not return an empty line.
        m_changed.wait(lock, [this] { return !m_lines.empty() || !m_delivery; });
        --m_waiting;
        if (m_lines.empty()) return 0xC0008;
        const std::string& line = m_lines.front().first;
        std::copy(line.begin(), line.end(), text);
        text[line.size()] = 0;
        *time = m_lines.front().second;
        // Popped last, because line refers into the front element and would dangle once that is
        // gone.
        m_lines.pop_front();
        return 0;
    }
    // Does not ask whether delivery is on: a line queued early stays until a collector comes for
    // it.
    void Queue(std::string text, std::uint32_t time) {
        { std::scoped_lock lock(m_mutex); m_lines.emplace_back(std::move(text), time); }
        m_changed.notify_all();
    }
    bool Waiting() { std::scoped_lock lock(m_mutex); return m_waiting > 0; }
    int Closes() { std::scoped_lock lock(m_mutex); return m_closes; }
    int Starts() { std::scoped_lock lock(m_mutex); return m_starts; }
    // Takes effect at the next InitCCI; delivery that is already on goes on.
    void Refuse() { std::scoped_lock lock(m_mutex); m_refuse = true; }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<std::string, std::uint32_t>> m_lines;
    bool m_delivery = false, m_refuse = false;
    int m_waiting = 0, m_closes = 0, m_starts = 0;
};

std::uint32_t Packed(const Helmsman::tagDvdTime& t) {
    return engine::pack_time(t.Hours, t.Minutes, t.Seconds, t.Frames);
}

// Empty when the variable is unset or the captions were not made. The tests turn that into a
// failure that names the script to run, not into a skip.
QString FixtureFolder() {
    const char* root = std::getenv("ORVEX_FIXTURES");
    if (root && QFile::exists(QString(root) + "/captions/dialogue.txt")) return QString(root) + "/captions";
    return {};
}

// A subtitle's texts as authored: "|" broke it into lines.
std::vector<std::string> AuthoredTexts(const QString& folder) {
    std::vector<std::string> texts;
    std::ifstream in((folder + "/dialogue.txt").toStdString());
    for (std::string s; std::getline(in, s);) {
        // A space, because Flat turns the list's line breaks into spaces as well; otherwise each
        // break would count as a character error.
        std::replace(s.begin(), s.end(), '|', ' ');
        texts.push_back(s);
    }
    return texts;
}

// ffprobe's start of each subtitle, in whole seconds.
std::vector<int> ProbedSeconds(const QString& folder) {
    std::vector<int> seconds;
    std::ifstream in((folder + "/times.csv").toStdString());
    // The values are in microseconds and the fraction is cut, not rounded: 3900000 becomes 3. A
    // blank line would make stoll throw.
    for (std::string s; std::getline(in, s);) seconds.push_back(static_cast<int>(std::stoll(s) / 1000000));
    return seconds;
}

// What the engine delivers for the disc: each subtitle unit recognised as
// the subpicture side does it (its lines joined), timed by its PTS.
std::vector<std::pair<std::string, std::uint32_t>> RecognisedLines(const QString& folder) {
    std::vector<std::pair<std::string, std::uint32_t>> lines;
    // The luma of each colour table entry of the title, as lsdvd reads it.
    std::array<std::uint8_t, 16> luma{};
    std::ifstream palette((folder + "/palette.txt").toStdString());
    // The first two hex digits of an entry are its luma: an entry starting with "eb" gives 235.
    // All sixteen entries must be there, as stoul throws on the empty string a short file leaves.
    for (std::uint8_t& y : luma) {
        std::string entry;
        palette >> entry;
        y = static_cast<std::uint8_t>(std::stoul(entry.substr(0, 2), nullptr, 16));
    }
    orvex::pictor::captions::CaptionRecognizer recognizer;
    for (const auto& unit : ReadSubtitleBitmaps((folder + "/folder/VIDEO_TS/VTS_01_1.VOB").toStdString())) {
        int stride = 0;
        const auto image = LumaImage(unit, luma, &stride);
        std::vector<std::string> read;
        // A unit without readable text is left out, which makes the result shorter than the
        // authored list; the listing test compares the sizes before it pairs them by index.
        if (!recognizer.Recognize(image.data(), stride, unit.height, read)) continue;
        std::string text;
        // No separator is added here, so a break between two lines has to come with the recognised
        // text itself.
        for (const std::string& l : read) text += l;
        // A PTS counts 90 ticks a millisecond: 450000 / 90 is 5000 ms, which becomes 0:00:05.
        lines.emplace_back(text, Packed(Helmsman::ms_to_dvd_time(static_cast<std::uint32_t>(unit.pts / 90))));
    }
    return lines;
}

using caption_test::EditDistance;

// A list line as one row of words: its line breaks become spaces.
std::string Flat(const QString& text) { return text.simplified().toStdString(); }

class CaptionBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The same title MakeBrowser sets; a browser that finds another one playing closes itself
        // at the next refresh.
        navigator.title = 1;
        navigator.domain = app::kTitleDomain;
        browser = MakeBrowser();
    }
    void TearDown() override { browser.reset(); }

    // Can be called more than once in a test: each browser gets the same disc and folder, so a
    // later one finds the caption file an earlier one saved. The language library is passed as a
    // bare pointer and must outlive the browser.
    std::unique_ptr<app::TDvdCCIBrowser> MakeBrowser(const platform::Library* language = nullptr) {
        app::CaptionBrowserContext context;
        context.language = language;
        context.navigator = [this] { return &navigator; };
        context.disc_manager = [this] { return &disc; };
        context.source = [this] { return &source; };
        context.caption_root = folder.path();
        context.message_box = [this](const QString& text) { messages << text; };
        context.choose_export_file = [this] { return export_path; };
        auto b = std::make_unique<app::TDvdCCIBrowser>(std::move(context));
        b->SetTitle(1);
        return b;
    }

    // Shows the browser (collecting, as no caption file exists yet) and feeds
    // it the lines; returns when the list holds them all.
    void Collect(const std::vector<std::pair<std::string, std::uint32_t>>& lines, int expected) {
        browser->show();
        ASSERT_TRUE(browser->CBGetCCIThread()->isChecked()) << "a title without a caption file starts collecting";
        for (const auto& [text, time] : lines) source.Queue(text, time);
        // The lines pass through the collector's thread, and the list fills only while events are
        // processed, which qWaitFor does. A failed ASSERT here leaves only this helper; the
        // calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser->ListBoxCCI()->count() == expected; }, 10000))
            << browser->ListBoxCCI()->count();
    }

    std::vector<std::string> ListTexts() {
        std::vector<std::string> texts;
        for (int row = 0; row < browser->ListBoxCCI()->count(); ++row)
            texts.push_back(Flat(browser->ListBoxCCI()->item(row)->text()));
        return texts;
    }

    QTemporaryDir folder;
    FakeNavigator navigator;
    FakeDiscManager disc;
    RingSource source;
    QStringList messages;
    QString export_path;
    // Declared last so that it is destroyed first, even when a test ends early.
    std::unique_ptr<app::TDvdCCIBrowser> browser;
};

}  // namespace

// A save that fails is said in the browser's language.
TEST_F(CaptionBrowserTest, AFailedSaveIsSaidInTheLanguage) {
    std::string libraries = platform::program_folder();
    if (!libraries.empty() && libraries.back() != '/') libraries += '/';
    QStringList said;
    for (const int language : {0x409, 0x411, 0x412}) {
        SCOPED_TRACE(language);
        const auto lib = platform::Library::load(libraries + res::LanguageLibraryName(language));
        ASSERT_NE(lib, nullptr);
        browser = MakeBrowser(lib.get());
        messages.clear();
        // The folder in the middle of the path does not exist, so the file cannot be created and
        // the export has to take its failure path.
        export_path = folder.path() + "/no such folder/list.wri";
        browser->BtnSaveToFileClick();
        const QString expected = res::LoadLangText(lib.get(), res::text::BrowserExportFailed);
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(messages, QStringList{expected});
        said << expected;
        // lib ends with this turn of the loop and the browser still points at it, so the browser
        // is let go first.
        browser.reset();
    }
    said.removeDuplicates();
    // Duplicates were removed, so a language that fell back to another's text would leave fewer
    // than three.
    EXPECT_EQ(said.size(), 3) << "each language says it in its own words";
}

TEST(CaptionTime, ComparesHoursMinutesAndSecondsButNotFrames) {
    struct Case { std::uint32_t a, b; int expected; };
    // The pairs turn on different fields: 1:00:00 is later than 0:59:59 although its minutes and
    // seconds are smaller, and two times within one second are equal whatever their frames.
    const Case cases[] = {
        {engine::pack_time(0, 0, 1, 5), engine::pack_time(0, 0, 1, 20), 0},
        {engine::pack_time(0, 1, 0), engine::pack_time(0, 0, 59), 1},
        {engine::pack_time(1, 0, 0), engine::pack_time(0, 59, 59), 1},
        {engine::pack_time(0, 2, 3), engine::pack_time(0, 2, 4), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(app::CompareTime(c.a, c.b), c.expected) << c.a << " " << c.b;
    // Below two seconds the time comes back unchanged instead of being cut to zero. From there on
    // two seconds come off and the frames stay: 2 s and 7 frames gives 0 s and 7 frames.
    EXPECT_EQ(app::ReplayTime(engine::pack_time(0, 0, 1)), engine::pack_time(0, 0, 1)) << "no lead-in below 2 s";
    EXPECT_EQ(app::ReplayTime(engine::pack_time(0, 0, 2, 7)), engine::pack_time(0, 0, 0, 7));
    EXPECT_EQ(app::ReplayTime(engine::pack_time(0, 3, 10)), engine::pack_time(0, 3, 8));
}

TEST_F(CaptionBrowserTest, ListsTheDiscSubtitlesAsAuthoredWithTheirTimes) {
    const QString fixtures = FixtureFolder();
    ASSERT_FALSE(fixtures.isEmpty()) << "run tools/make-fixtures.sh (captions)";
    const auto authored = AuthoredTexts(fixtures);
    const auto seconds = ProbedSeconds(fixtures);
    const auto recognised = RecognisedLines(fixtures);
    // Both sizes must match before the loop below, which pairs the three lists by index.
    ASSERT_EQ(recognised.size(), authored.size());
    ASSERT_EQ(seconds.size(), authored.size());
    Collect(recognised, static_cast<int>(authored.size()));

    const auto listed = ListTexts();
    std::size_t errors = 0, total = 0;
    for (std::size_t i = 0; i < authored.size(); ++i) {
        // Errors and lengths are summed over the whole disc, so a long line weighs more than a
        // short one. With 300 characters, 6 edits are exactly 2 % and pass; 7 fail.
        errors += EditDistance(listed[i], authored[i]);
        total += authored[i].size();
        // Hours are left out of the sum, so it holds for subtitles within the first hour: a key of
        // 0:01:05 gives 5 + 60 = 65.
        EXPECT_EQ(app::PackedSeconds(browser->Captions()[i].GetKey()[0]) + 60 * app::PackedMinutes(*browser->Captions()[i].GetKey()),
                  seconds[i])
            << "line " << i << " is timed as ffprobe sees its subtitle";
    }
    const double rate = static_cast<double>(errors) / static_cast<double>(total);
    std::printf("caption browser: character error rate %.2f %% (%zu of %zu)\n", 100.0 * rate, errors, total);
    EXPECT_LE(rate, 0.02);

    // Closing saves the list; the next showing of the title reads it back.
    browser->close();
    EXPECT_FALSE(browser->Loaded);
    EXPECT_TRUE(QFile::exists(browser->CaptionFilePath()));
    // The name is the disc's number in eight hex digits followed by the title in three, so two
    // titles of one disc keep separate files.
    EXPECT_TRUE(browser->CaptionFilePath().endsWith(QString::asprintf("/CCIDATA/%08x.001.CCI", disc.GetMagicNumber())));
    // The new browser shares the disc and the folder with the first but none of its list in
    // memory, so equal lines show that the file was written and read back whole.
    browser = MakeBrowser();
    browser->show();
    EXPECT_FALSE(browser->CBGetCCIThread()->isChecked()) << "a known title follows playback instead";
    EXPECT_TRUE(browser->Following);
    EXPECT_EQ(ListTexts(), listed);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(",").toStdString();
}

TEST_F(CaptionBrowserTest, SearchAndReplayLandOnTheLineAndExportWritesTheList) {
    const QString fixtures = FixtureFolder();
    ASSERT_FALSE(fixtures.isEmpty()) << "run tools/make-fixtures.sh (captions)";
    const auto authored = AuthoredTexts(fixtures);
    const auto seconds = ProbedSeconds(fixtures);
    Collect(RecognisedLines(fixtures), static_cast<int>(authored.size()));
    browser->StopBtnClick();

    // Each search word picks the line the authored text has it in; from the
    // last line a search goes round to the first.
    struct Case { const char* word; int line; };
    // The order of the words matters, as a search goes on from the current row: from 5 to 6, round
    // to 0, then down to 3. "TRAIN" is in capitals to show that case does not count.
    for (const Case& c : {Case{"TRAIN", 5}, Case{"bridge", 6}, Case{"map", 0}, Case{"storm", 3}}) {
        browser->FindCombo()->setEditText(c.word);
        browser->Search();
        ASSERT_EQ(browser->ListBoxCCI()->currentRow(), c.line) << c.word;
        EXPECT_NE(authored[static_cast<std::size_t>(c.line)].find(QString(c.word).toLower().toStdString()), std::string::npos);
    }
    EXPECT_EQ(browser->FindCombo()->count(), 4) << "each word once in the history";
    browser->FindCombo()->setEditText("map");
    browser->Search();
    // "map" was searched before, so the history must not grow.
    EXPECT_EQ(browser->FindCombo()->count(), 4);

    // Replay: two seconds before the chosen line, as ffprobe times it.
    for (int line : {2, 6, 0}) {
        browser->ListBoxCCI()->setCurrentRow(line);
        browser->ListBoxCCIDblClick();
        // at() throws if no seek was recorded, so a double click that does nothing fails here
        // instead of comparing a made-up zero.
        const std::uint32_t target = static_cast<std::uint32_t>(navigator.last.at("SetPosition"));
        // The rule of ReplayTime in whole seconds: a line at 10 s replays from 8, one at 1 s from
        // 1.
        const int expected = seconds[static_cast<std::size_t>(line)] >= 2 ? seconds[static_cast<std::size_t>(line)] - 2
                                                                           : seconds[static_cast<std::size_t>(line)];
        EXPECT_EQ(static_cast<int>(app::PackedToSeconds(target)), expected) << "line " << line;
    }

    // Repeat a range: playback goes to its first line, and back there once
    // past its last.
    browser->ListBoxCCI()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    browser->ListBoxCCI()->clearSelection();
    browser->ListBoxCCI()->item(3)->setSelected(true);
    browser->ListBoxCCI()->item(4)->setSelected(true);
    browser->RepeatBtnClick();
    ASSERT_TRUE(browser->Repeating);
    // The range starts at the line's own second, without the two seconds of lead-in a double click
    // gives.
    EXPECT_EQ(static_cast<int>(app::PackedToSeconds(navigator.position)), seconds[3]);
    // One second after the start of the range's last line already counts as past it. The position
    // is only moved here; the refresh below is what notices and seeks back.
    navigator.position = app::SecondsToPacked(static_cast<std::uint32_t>(seconds[4] + 1));
    browser->RefreshFromPlayback();
    EXPECT_EQ(static_cast<int>(app::PackedToSeconds(navigator.position)), seconds[3]);
    // The same button ends the repeat on its second click.
    browser->RepeatBtnClick();
    EXPECT_FALSE(browser->Repeating);

    export_path = folder.path() + "/list.wri";
    browser->BtnSaveToFileClick();
    QFile exported(export_path);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // One caption a row; a caption's further lines follow indented.
    QStringList rows;
    for (const QString& row : QString::fromLatin1(exported.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // A further line starts with a tab, which is dropped and replaced by a space. The row then
        // has the shape Flat gives the list's text, and splitting it at tabs leaves exactly the
        // time and the text.
        if (row.startsWith('\t') && !rows.isEmpty()) rows.back() += " " + row.mid(1);
        else rows << row;
    }
    ASSERT_EQ(rows.size(), static_cast<int>(authored.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split('\t');
        ASSERT_EQ(fields.size(), 2) << rows[i].toStdString();
        EXPECT_EQ(fields[0], app::CaptionTimeText(*browser->Captions()[static_cast<std::size_t>(i)].GetKey()));
        EXPECT_EQ(fields[1].toStdString(), ListTexts()[static_cast<std::size_t>(i)]);
    }

    // A tidy window: the screenshot goes with the test results.
    browser->resize(560, 400);
    browser->ListBoxCCI()->setCurrentRow(2);
    // Taken only when a folder is named in the environment; the checks above do not depend on it.
    const char* shots = std::getenv("ORVEX_SCREENSHOTS");
    if (shots) {
        QDir().mkpath(shots);
        EXPECT_TRUE(browser->grab().save(QString(shots) + "/caption-browser.png"));
    }
}

TEST_F(CaptionBrowserTest, DoesNothingWithoutLinesOrSelection) {
    browser->show();
    browser->StopBtnClick();
    ASSERT_EQ(browser->ListBoxCCI()->count(), 0);
    // Cleared after the browser is shown and stopped, so whatever is recorded from here on was
    // caused by the calls below.
    navigator.last.clear();
    browser->RepeatBtnClick();
    EXPECT_FALSE(browser->Repeating) << "nothing selected: nothing to repeat";
    browser->ListBoxCCIDblClick();
    browser->FindCombo()->setEditText("word");
    browser->Search();
    browser->ListBoxCCIClick();
    browser->RefreshFromPlayback();
    EXPECT_TRUE(navigator.last.empty()) << "no seek without a line";

    // With lines but none selected.
    source.Queue("One line", engine::pack_time(0, 0, 5));
    browser->CBGetCCIThread()->setChecked(true);
    browser->CBGetCCIThreadClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->ListBoxCCI()->count() == 1; }, 10000));
    browser->StopBtnClick();
    browser->ListBoxCCI()->clearSelection();
    browser->RepeatBtnClick();
    EXPECT_FALSE(browser->Repeating);
    browser->ListBoxCCIDblClick();
    // Nothing was recorded since the clearing near the top, so this also covers the collecting and
    // stopping in between.
    EXPECT_TRUE(navigator.last.empty());
}

// Five lines go in and three stay: the second falls in the same second as the first, and the third
// is one character over the limit. It is dropped whole, not shortened, while a line of exactly the
// limit is kept.
TEST_F(CaptionBrowserTest, KeepsOneLineASecondAndNoTextTooLong) {
    browser->show();
    const std::string longest(app::kCaptionMaxText, 'a');
    source.Queue("First", engine::pack_time(0, 0, 4, 1));
    source.Queue("Same second", engine::pack_time(0, 0, 4, 20));
    source.Queue(longest + "a", engine::pack_time(0, 0, 6));
    source.Queue(longest, engine::pack_time(0, 0, 7));
    source.Queue("Last", engine::pack_time(0, 0, 8));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->ListBoxCCI()->count() == 3; }, 10000));
    // A collector back in its wait has taken all five lines from the queue, so the list is not
    // compared while one is still to be fetched.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.Waiting(); }, 10000));
    EXPECT_EQ(ListTexts(), (std::vector<std::string>{"First", longest, "Last"}));
}

TEST_F(CaptionBrowserTest, CollectorStopsPromptlyWhenClosed) {
    browser->show();
    // Closing is tried only once the collector is blocked with nothing to read, the case in which
    // it cannot end by itself and has to be woken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source.Waiting(); }, 10000)) << "the collector waits in the engine";
    QElapsedTimer clock;
    clock.start();
    browser->close();
    // No line will ever come, so a close that waited for one would not return at all; two seconds
    // leave room for a slow machine.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(browser->Collector(), nullptr);
    EXPECT_FALSE(source.Waiting());
    EXPECT_GE(source.Closes(), 1) << "delivery is switched off";
}

TEST_F(CaptionBrowserTest, RefusedDeliveryLeavesTheBoxUnchecked) {
    // Has to come before the browser is shown, because showing a title without a caption file
    // starts the collecting.
    source.Refuse();
    browser->show();
    EXPECT_FALSE(browser->CBGetCCIThread()->isChecked());
    EXPECT_EQ(source.Starts(), 0);
}

TEST_F(CaptionBrowserTest, ClosesWhenTheTitleChanges) {
    browser->show();
    navigator.title = 2;
    // The browser does not watch the navigator by itself; it finds the new title at this refresh.
    browser->RefreshFromPlayback();
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(browser->Loaded) << "the next showing loads the new title's list";
}

TEST_F(CaptionBrowserTest, RightClickPutsTheWordUnderThePointerIntoTheSearchBox) {
    browser->show();
    source.Queue("Where did you put the map?", engine::pack_time(0, 0, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->ListBoxCCI()->count() == 1; }, 10000));
    QListWidget* list = browser->ListBoxCCI();
    const QFontMetrics metrics(list->font());
    const QRect rect = list->visualItemRect(list->item(0));
    // The text starts after the time column; the pointer on the "m" of "map".
    const int text_left = rect.left() + 3 + metrics.horizontalAdvance("0:00:00") + 12;
    // The width of everything before "map" plus 3 pixels falls inside its first letter; half a
    // line's height down is the middle of the first row of text.
    const QPoint on_map(text_left + metrics.horizontalAdvance("Where did you put the ") + 3,
                        rect.top() + 3 + metrics.height() / 2);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, on_map);
    EXPECT_EQ(browser->FindCombo()->currentText(), "map");
    EXPECT_EQ(browser->FindCombo()->count(), 1);
    // On the space before it: no word.
    browser->FindCombo()->setEditText("");
    // Measured without the trailing space, so one pixel further is in the gap. The search box was
    // emptied first, so a word put in by mistake would show.
    const QPoint on_space(text_left + metrics.horizontalAdvance("Where did you put the") + 1, on_map.y());
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, on_space);
    EXPECT_EQ(browser->FindCombo()->currentText(), "");
}

#include "PanelFixture.h"

TEST(CaptionPanel, CaptionKeyOpensTheBrowserForTheTitleAndAStopClosesIt) {
    PanelFixture fixture;
    // Two titles, set before the panel starts its engines, so that the title 2 used below exists
    // on the disc.
    fixture.engines.titles = {FakeNavigator::Title{}, FakeNavigator::Title{}};
    app::TMainCtrlForm& panel = fixture.Start();
    ASSERT_NE(panel.Navigator(), nullptr);
    panel.CaptionRoot = fixture.dir.path();
    panel.EnterMedium(app::kMediaDvd);
    FakeNavigator& nav = *fixture.engines.navigator;
    nav.title = 2;
    nav.domain = 4;  // a menu: no browser
    panel.BtnCciClick();
    EXPECT_TRUE(panel.CaptionBrowser()->isHidden());
    nav.domain = app::kTitleDomain;
    panel.BtnCciClick();
    app::TDvdCCIBrowser* browser = panel.CaptionBrowser();
    ASSERT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->Title, 2);
    EXPECT_TRUE(browser->Loaded);
    EXPECT_TRUE(browser->CaptionFilePath().endsWith(".002.CCI"));
    // The timer is called by hand; its tick carries the navigator's position to the browser.
    panel.Timer1Timer();  // playing: the browser follows
    EXPECT_EQ(browser->CurrentTime, nav.position);
    panel.StopAndRelease();
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(browser->Loaded);
    // The path can still be asked for after the closing, although the list itself is no longer
    // loaded.
    EXPECT_TRUE(QFile::exists(browser->CaptionFilePath())) << "the list is saved when the browser closes";
    // The panel goes with the browser shown: the collector ends first.
    panel.MediaType = app::kMediaDvd;
    panel.BtnCciClick();
    EXPECT_TRUE(panel.CaptionBrowser()->isVisible());
    fixture.panel.reset();
}
