// The mixer component on a fake mixer: the volume and balance arithmetic,
// how lines are found, mute, change reports, and the ALSA mixer where the
// machine has a sound card.
#include <QSignalSpy>
#include <QTest>

#include "FakeMixer.h"
#include "MessageBox.h"
#include "Mixer.h"

// Checks how TMixer turns volume, balance and mute into device values, against a FakeMixer that it
// receives through SetDeviceOpener. A test either sets a property and inspects the channels and
// the access log of the fake, or changes the fake from outside and lets the component read it, by
// an Update call or through the poll descriptor. Device values use a scale of 65536 steps divided
// by TotalLevels, so with the default 32 levels one level is 2048. The fake is created during
// Open, so Rig::fake is null until then.
Q_DECLARE_METATYPE(TDestLine)
Q_DECLARE_METATYPE(TSrcLine)
Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// A card with a stereo Master, PCM, CD and Line, a mono Mic and Beep, and
// a six-channel Surround element.
std::vector<FakeMixer::Element> Card() {
    // The order counts, as tests address elements by index: 0 is Master, the line a newly opened
    // component uses, and its 32768 / 2048 gives the starting volume of 16.
    return {FakeMixer::Line("Master", 2, 32768), FakeMixer::Line("PCM", 2, 40000), FakeMixer::Line("CD", 2, 1000),
            FakeMixer::Line("Line", 2, 2000),    FakeMixer::Line("Mic", 1, 3000),   FakeMixer::Line("Beep", 1, 0),
            FakeMixer::Line("Surround", 6, 500)};
}

// Puts a fake mixer behind a component and keeps a view of it.
struct Rig {
    TMixer mixer;
    FakeMixer* fake = nullptr;
    explicit Rig(std::vector<FakeMixer::Element> elements = Card(), std::string identity = "fake") {
        // The opener runs later, during Open, so it holds its own copies of the elements and the
        // identity. It also captures this to fill in the fake pointer, so a Rig has to stay where
        // it was constructed.
        mixer.SetDeviceOpener([this, elements, identity](int) {
            auto device = std::make_unique<FakeMixer>(identity, elements);
            // Only a view: ownership goes to the component with the returned MixerOpen, and the
            // pointer is good for as long as the component keeps that device.
            fake = device.get();
            return platform::MixerOpen{std::move(device), {}};
        });
    }
};

// Meant for elements with at least two channels; at() throws on a mono one.
std::vector<std::uint32_t> FirstTwo(const FakeMixer::Element& e) { return {e.volume.at(0), e.volume.at(1)}; }

}  // namespace

class MixerTest : public QObject {
    Q_OBJECT
private slots:
    void volumeAndBalanceWrites_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("balance");
        QTest::addColumn<quint32>("left");
        QTest::addColumn<quint32>("right");
        QTest::newRow("16 of 32, centred") << 32 << 16 << 0 << 32768u << 32768u;
        // A positive balance lowers the left channel and leaves the right at the full volume: 16 *
        // 2048 = 32768 on the right, and 32768 * (32 - 8) / 32 = 24576 on the left. A negative one
        // lowers the right in the same way.
        QTest::newRow("16 of 32, balance 8") << 32 << 16 << 8 << 24576u << 32768u;
        QTest::newRow("16 of 32, balance -8") << 32 << 16 << -8 << 32768u << 24576u;
        // The highest volume is 31 * 2048 = 63488, not 65535; a balance of 16 out of 32 halves the
        // left channel to 31744.
        QTest::newRow("31 of 32, balance 16") << 32 << 31 << 16 << 31744u << 63488u;
        QTest::newRow("0 of 32") << 32 << 0 << 0 << 0u << 0u;
        // The balance counts in levels too. With 4 levels one level is 16384, so the left gets 3 *
        // 16384 = 49152 and the right 49152 * (4 - 2) / 4 = 24576.
        QTest::newRow("3 of 4, balance -2") << 4 << 3 << -2 << 49152u << 24576u;
    }
    void volumeAndBalanceWrites() {
        QFETCH(int, levels);
        QFETCH(int, volume);
        QFETCH(int, balance);
        QFETCH(quint32, left);
        QFETCH(quint32, right);
        Rig rig;
        QVERIFY(rig.mixer.Open(0));
        // The number of levels goes first because the ranges of volume and balance depend on it.
        // The volume goes last, so its write carries the balance already set.
        rig.mixer.SetTotalLevels(levels);
        rig.mixer.SetBalance(balance);
        rig.mixer.SetVolume(volume);
        QCOMPARE(rig.mixer.Volume(), volume);
        QCOMPARE(FirstTwo(rig.fake->element(0)), (std::vector<std::uint32_t>{left, right}));
        // Read back, the volume and balance are the same.
        rig.mixer.UpdateVolume();
        QCOMPARE(rig.mixer.Volume(), volume);
        // At volume 0 both channels are 0, and their ratio no longer tells anything about the
        // balance.
        if (volume > 0) QCOMPARE(rig.mixer.Balance(), balance);
    }

    void outOfRangeIgnored() {
        Rig rig;
        QVERIFY(rig.mixer.Open(0));
        QCOMPARE(rig.mixer.Volume(), 16);  // 32768 read at open
        // The number of writes shows that a refused volume does not reach the device either,
        // beyond leaving the property alone.
        const std::size_t writes = rig.fake->writes.size();
        rig.mixer.SetVolume(32);
        rig.mixer.SetVolume(-1);
        QCOMPARE(rig.mixer.Volume(), 16);
        QCOMPARE(rig.fake->writes.size(), writes);
        // With 32 levels the balance runs from -31 to 31, so 32 and -32 are the first values
        // outside on either side.
        rig.mixer.SetBalance(32);
        rig.mixer.SetBalance(-32);
        QCOMPARE(rig.mixer.Balance(), 0);
        rig.mixer.SetBalance(-31);
        QCOMPARE(rig.mixer.Balance(), -31);
    }

    void readBack_data() {
        QTest::addColumn<quint32>("left");
        QTest::addColumn<quint32>("right");
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("balance");
        // The louder channel gives the volume, 32768 / 2048 = 16, and the quieter one the balance:
        // 24576 is three quarters of 32768, so 8 of 32 levels are missing on the left.
        QTest::newRow("left lower") << 24576u << 32768u << 16 << 8;
        QTest::newRow("right lower") << 32768u << 24576u << 16 << -8;
        QTest::newRow("equal") << 49152u << 49152u << 24 << 0;
        QTest::newRow("silent keeps the balance") << 0u << 0u << 0 << 5;
    }
    void readBack() {
        QFETCH(quint32, left);
        QFETCH(quint32, right);
        QFETCH(int, volume);
        QFETCH(int, balance);
        Rig rig;
        QVERIFY(rig.mixer.Open(0));
        // This is the balance that the silent row expects to survive; the other rows must replace
        // it with the one read.
        rig.mixer.SetBalance(5);
        rig.fake->ChangeFromOutside(0, {left, right}, false);
        rig.mixer.UpdateVolume();
        QCOMPARE(rig.mixer.Volume(), volume);
        QCOMPARE(rig.mixer.Balance(), balance);
    }

    void totalLevelsArePowersOfTwo() {
        QStringList boxes;
        // Collects each message box as caption and text joined by a bar, so that refusals can be
        // counted and read.
        platform::set_message_box_sink([&](std::string_view text, std::string_view caption) {
            boxes << QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())) + "|" +
                         QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        });
        Rig rig;
        QVERIFY(rig.mixer.Open(0));
        rig.mixer.SetTotalLevels(48);
        QCOMPARE(rig.mixer.TotalLevels(), 32);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].startsWith("TMixer component|TotalLevels: \n\nUse values from 2 to the power of n (0<n<16)."));
        // Five more refusals bring the count from 1 to 6. 1 and 65536 are powers of two, but with
        // n = 0 and n = 16 they lie just outside the range.
        for (int bad : {0, 1, 65536, 3, -2}) rig.mixer.SetTotalLevels(bad);
        QCOMPARE(boxes.size(), 6);
        rig.mixer.SetTotalLevels(64);
        QCOMPARE(rig.mixer.TotalLevels(), 64);
        QCOMPARE(rig.mixer.Volume(), 32);  // 16 of 32 is 32 of 64
        // The volume keeps its place on the scale: 32 of 64 becomes 1 of 2.
        rig.mixer.SetTotalLevels(2);
        QCOMPARE(rig.mixer.Volume(), 1);
        // 32768 is 2 to the power of 15, the largest value allowed, so no further box appears.
        rig.mixer.SetTotalLevels(32768);
        QCOMPARE(boxes.size(), 6);
        platform::set_message_box_sink(nullptr);
    }

    void linesByName_data() {
        QTest::addColumn<std::vector<std::string>>("names");
        QTest::addColumn<TDestLine>("dest");
        QTest::addColumn<TSrcLine>("src");
        // The expected index into the list of names. The two columns after it hold the lines the
        // component reports once it has searched.
        QTest::addColumn<int>("element");  // -1: none found
        QTest::addColumn<TDestLine>("dest_after");
        QTest::addColumn<TSrcLine>("src_after");
        const std::vector<std::string> card = {"Master", "PCM", "CD", "Line", "Mic", "Beep", "Synth"};
        QTest::newRow("speakers: Master") << card << TDestLine::_DestSpeakers << TSrcLine::_SrcUnselected << 0
                                          << TDestLine::_DestSpeakers << TSrcLine::_SrcUnselected;
        QTest::newRow("speakers without Master: PCM")
            << std::vector<std::string>{"CD", "PCM"} << TDestLine::_DestSpeakers << TSrcLine::_SrcUnselected << 1
            << TDestLine::_DestSpeakers << TSrcLine::_SrcUnselected;
        QTest::newRow("CD by name") << card << TDestLine::_DestSpeakers << TSrcLine::_SrcCompactDisc << 2
                                    << TDestLine::_DestSpeakers << TSrcLine::_SrcCompactDisc;
        QTest::newRow("line by name") << card << TDestLine::_DestSpeakers << TSrcLine::_SrcLine << 3
                                      << TDestLine::_DestSpeakers << TSrcLine::_SrcLine;
        QTest::newRow("wave output is PCM by kind") << card << TDestLine::_DestSpeakers << TSrcLine::_SrcWaveOut
                                                    << 1 << TDestLine::_DestSpeakers << TSrcLine::_SrcWaveOut;
        QTest::newRow("PC speaker is Beep by kind") << card << TDestLine::_DestSpeakers << TSrcLine::_SrcPcSpeaker
                                                    << 5 << TDestLine::_DestSpeakers << TSrcLine::_SrcPcSpeaker;
        QTest::newRow("FM synthesizer by keyword") << card << TDestLine::_DestSpeakers
                                                   << TSrcLine::_SrcFmSynthesizer << 6 << TDestLine::_DestSpeakers
                                                   << TSrcLine::_SrcFmSynthesizer;
        // A source that is not found makes only the source invalid, and a missing destination, as
        // in the next row, only the destination.
        QTest::newRow("no telephone") << card << TDestLine::_DestSpeakers << TSrcLine::_SrcTelephone << -1
                                      << TDestLine::_DestSpeakers << TSrcLine::_SrcInvalid;
        QTest::newRow("no wave-in destination") << card << TDestLine::_DestWaveIn << TSrcLine::_SrcUnselected << -1
                                                << TDestLine::_DestInvalid << TSrcLine::_SrcUnselected;
    }
    void linesByName() {
        QFETCH(std::vector<std::string>, names);
        QFETCH(TDestLine, dest);
        QFETCH(TSrcLine, src);
        QFETCH(int, element);
        QFETCH(TDestLine, dest_after);
        QFETCH(TSrcLine, src_after);
        std::vector<FakeMixer::Element> card;
        // Every element is made stereo here, the microphone included, since only the names matter
        // for the search.
        for (const std::string& name : names) card.push_back(FakeMixer::Line(name, 2));
        Rig rig(card, "lines");
        QVERIFY(rig.mixer.Open(0));
        rig.mixer.SetDestLine(dest);
        rig.mixer.SetSrcLine(src);
        // Clears what was logged while the lines were chosen, so that the entries checked below
        // come from SetVolume alone: one for a line that was found, none otherwise.
        rig.fake->writes.clear();
        rig.mixer.SetVolume(8);
        QCOMPARE(rig.mixer.DestLine(), dest_after);
        QCOMPARE(rig.mixer.SrcLine(), src_after);
        if (element < 0) {
            QVERIFY(rig.fake->writes.empty());
        } else {
            QCOMPARE(rig.fake->writes.size(), std::size_t{1});
            QCOMPARE(rig.fake->writes[0].element, static_cast<std::size_t>(element));
        }
    }

    void muteIsThePlaybackSwitch() {
        Rig rig;
        QVERIFY(rig.mixer.Open(0));
        QVERIFY(!rig.mixer.Mute());
        rig.mixer.SetMute(true);
        QVERIFY(rig.mixer.Mute());
        QVERIFY(rig.fake->element(0).muted);
        // The volume passed is the one the element already has, so the switch is the only thing
        // that differs. The component shows the change once UpdateMute has read it.
        rig.fake->ChangeFromOutside(0, {32768, 32768}, false);
        rig.mixer.UpdateMute();
        QVERIFY(!rig.mixer.Mute());
    }

    void changesByOthersAreReported() {
        Rig rig;
        QSignalSpy changed(&rig.mixer, &TMixer::OnChanged);
        QVERIFY(rig.mixer.Open(0));
        // Our own change is no news.
        rig.mixer.SetVolume(20);
        rig.mixer.SetMute(true);
        // Without this wait the zero below would prove nothing, as no event would have been
        // handled yet.
        QTRY_VERIFY_WITH_TIMEOUT(rig.fake->reads.size() >= 2, 10000);  // the notifier has run
        QCOMPARE(changed.count(), 0);
        rig.fake->ChangeFromOutside(0, {8192, 16384}, true);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
        // The louder channel gives 16384 / 2048 = 8. The left has half of that, so half of the 32
        // levels are missing and the balance is 16.
        QCOMPARE(rig.mixer.Volume(), 8);
        QCOMPARE(rig.mixer.Balance(), 16);
        QVERIFY(rig.mixer.Mute());
        rig.mixer.Close();
        QVERIFY(!rig.mixer.IsOpen());
    }

    // A line with more channels than two: only the front pair is read and
    // written, and nothing beyond the two values the component keeps.
    void sixChannelLineUsesTheFirstTwo() {
        std::vector<FakeMixer::Element> card = {FakeMixer::Line("Master", 6, 1000)};
        Rig six(card, "six");
        QVERIFY(six.mixer.Open(0));
        // Drops the reads made by Open, so that the last entry is certain to come from the calls
        // below.
        six.fake->reads.clear();
        six.mixer.SetBalance(16);
        six.mixer.SetVolume(16);
        six.mixer.UpdateVolume();
        QCOMPARE(six.fake->writes.back().values, std::size_t{2});
        QCOMPARE(six.fake->reads.back().values, std::size_t{2});
        // Volume 16 puts 32768 on the right, and balance 16 halves it to 16384 on the left. The
        // other four channels keep the 1000 they started with.
        QCOMPARE(six.fake->element(0).volume, (std::vector<std::uint32_t>{16384, 32768, 1000, 1000, 1000, 1000}));
        QCOMPARE(six.mixer.Volume(), 16);
        QCOMPARE(six.mixer.Balance(), 16);
    }

    void joinedLineTakesOneValue() {
        std::vector<FakeMixer::Element> card = {FakeMixer::Line("Master", 2, 0, true)};
        Rig rig(card, "joined");
        QVERIFY(rig.mixer.Open(0));
        rig.mixer.SetVolume(16);
        // The fake spreads a single value over all channels, so the log is what shows that one
        // value was sent; the channels alone would look the same after two.
        QCOMPARE(rig.fake->writes.back().values, std::size_t{1});
        QCOMPARE(FirstTwo(rig.fake->element(0)), (std::vector<std::uint32_t>{32768, 32768}));
    }

    // Two components on two mixers whose lines lie at different places:
    // what one resolved is never used on the other.
    void linesAreResolvedPerDevice() {
        // Master lies at index 0 on this card and at index 2 on the second one.
        Rig first({FakeMixer::Line("Master", 2), FakeMixer::Line("PCM", 2)}, "card A");
        Rig second({FakeMixer::Line("PCM", 2), FakeMixer::Line("CD", 2), FakeMixer::Line("Master", 2)}, "card B");
        QVERIFY(first.mixer.Open(0));
        QVERIFY(second.mixer.Open(0));
        first.mixer.SetVolume(4);
        second.mixer.SetVolume(8);
        // Goes back to the first mixer after the second has found its lines, so an index shared
        // between them would show: 12 * 2048 = 24576 must land in element 0 here, while element 0
        // of the second card, its PCM, stays at 0.
        first.mixer.SetVolume(12);
        QCOMPARE(FirstTwo(first.fake->element(0)), (std::vector<std::uint32_t>{24576, 24576}));
        QCOMPARE(FirstTwo(second.fake->element(2)), (std::vector<std::uint32_t>{16384, 16384}));
        QCOMPARE(FirstTwo(second.fake->element(0)), (std::vector<std::uint32_t>{0, 0}));
    }

    void absentMixer() {
        TMixer mixer;
        // An opener may return no device and a note with the reason; Open then fails, and the
        // calls that follow leave the volume at 0 and the mute off.
        mixer.SetDeviceOpener([](int) { return platform::MixerOpen{nullptr, "no sound card"}; });
        QVERIFY(!mixer.Open(0));
        QVERIFY(!mixer.IsOpen());
        mixer.SetVolume(10);
        mixer.SetMute(true);
        mixer.UpdateVolume();
        QCOMPARE(mixer.Volume(), 0);
        QVERIFY(!mixer.Mute());
        // The real mixer on a machine without a sound card says so the same way.
        if (platform::mixer_device_count() == 0) {
            TMixer alsa;
            QVERIFY(!alsa.Open(0));
            QCOMPARE(QString::fromStdString(platform::open_mixer(0).note), QString("no sound card"));
        }
    }

    void alsaMixer() {
        if (platform::mixer_device_count() == 0) QSKIP("this machine has no ALSA sound card to test against");
        // A separate handle beside the component's own, needed at the end to look at the elements
        // the card lists.
        platform::MixerOpen open = platform::open_mixer(0);
        QVERIFY2(open.device, open.note.c_str());
        TMixer mixer;
        QVERIFY(mixer.Open(0));
        if (mixer.DestLine() == TDestLine::_DestInvalid) QSKIP("the sound card has neither Master nor PCM");
        // These are the real settings of the machine, kept so that they can be set again below.
        const int volume = mixer.Volume(), balance = mixer.Balance();
        const bool mute = mixer.Mute();
        mixer.SetBalance(0);
        mixer.SetVolume(16);
        mixer.UpdateVolume();
        QCOMPARE(mixer.Volume(), 16);
        mixer.SetMute(!mute);
        mixer.UpdateMute();
        // Kept in a variable because a failing QVERIFY leaves the function at once; this way the
        // old settings are set again before the result is judged.
        const bool toggled = mixer.Mute() != mute;
        mixer.SetMute(mute);
        mixer.SetBalance(balance);
        mixer.SetVolume(volume);
        // A mute that did not change is accepted when the first element the card lists has no mute
        // switch.
        QVERIFY(toggled || !open.device->elements().front().mute_switch);
    }
};

QTEST_MAIN(MixerTest)
#include "MixerTest.moc"
