// The engine's parts on their own: pack classifier, sector ring, state
// queue, PCI and DSI records, play list.
#include <gtest/gtest.h>

#include <cstring>

#include "File.h"
#include "NavRecords.h"
#include "PackClassifier.h"
#include "PlayList.h"
#include "SectorRing.h"
#include "StateQueue.h"
#include "SyntheticVob.h"

using namespace stagehand;
using namespace stagehand_test;

namespace {

// Relies on the pack having a PTS: five header data bytes then follow the nine fixed PES bytes, so
// the payload, which opens with the sub-stream byte, starts at 14 + 9 + 5 = 28. Without a PTS it
// would start at 23.
Sector private1_pack(std::uint8_t substream) {
    Sector s = video_pack(0, 90 * 1000);
    s[17] = 0xBD;
    s[14 + 9 + 5] = substream;  // after the 5-byte PES header data
    return s;
}

}  // namespace

TEST(PackClassifier, KindsOfPacks) {
    struct Case {
        Sector sector;
        std::int32_t kind;
    };
    Sector audio = video_pack(0);
    audio[17] = 0xC3;
    Sector audio_ext = video_pack(0);
    audio_ext[17] = 0xD1;
    PciFields pci;
    DsiFields dsi;
    const Case cases[] = {
        {video_pack(1), kPackVideo},        {audio, kPackMpegAudio},
        {audio_ext, kPackMpegAudioExt},     {private1_pack(0x81), kPackAc3},
        {private1_pack(0xA1), kPackLpcm},   {private1_pack(0x21), kPackSubpicture},
        {nav_pack(pci, &dsi), kPackNav},
    };
    for (const Case& c : cases) {
        PackInfo info;
        classify_pack(c.sector.data(), info);
        EXPECT_EQ(info.kind, c.kind);
    }
}

TEST(PackClassifier, NavPackPointersAndMissingDsi) {
    PciFields pci;
    DsiFields dsi;
    Sector with = nav_pack(pci, &dsi);
    PackInfo info;
    classify_pack(with.data(), info);
    // The pointers lead into the sector itself, just past each sub-stream byte: 14 + 24 + 7 = 45
    // for the PCI and 1024 + 7 = 1031 for the DSI. The sector must outlive any use of them.
    EXPECT_EQ(info.pci, with.data() + 45);
    EXPECT_EQ(info.dsi, with.data() + 1031);

    // A DSI sub-stream byte other than 1: kind 2, PCI, no DSI.
    Sector without = nav_pack(pci, nullptr);
    classify_pack(without.data(), info);
    EXPECT_EQ(info.kind, kPackNav);
    EXPECT_NE(info.pci, nullptr);
    EXPECT_EQ(info.dsi, nullptr);

    // A PCI sub-stream byte other than 0: a system header pack without PCI.
    without[44] = 3;
    classify_pack(without.data(), info);
    EXPECT_EQ(info.kind, kPackSystemHeader);
    // The info is reused, so the pointer set by the previous call has to be cleared, not merely
    // left alone.
    EXPECT_EQ(info.pci, nullptr);
}

TEST(PackClassifier, NoPackStartLeavesInfo) {
    PackInfo info;
    // Both fields are marked beforehand so that a reset shows up as well as a false match. The
    // sector begins 00 00 00 B9, not the 00 00 01 BA that opens a pack.
    info.kind = kPackLpcm;
    info.first_time = 77;
    Sector junk{};
    junk[3] = 0xB9;
    classify_pack(junk.data(), info);
    EXPECT_EQ(info.kind, kPackLpcm);
    EXPECT_EQ(info.first_time, 77);
}

TEST(PackClassifier, FirstTimeOnlyFromPacketsWithPts) {
    PackInfo info;
    classify_pack(video_pack(0).data(), info);  // no PTS
    EXPECT_EQ(info.first_time, -1);
    // A PTS counts 90 kHz ticks and is cut down to whole milliseconds: 111105 / 90 = 1234.5 gives
    // 1234.
    classify_pack(video_pack(0, 90 * 1234 + 45).data(), info);
    EXPECT_EQ(info.first_time, 1234);
    classify_pack(video_pack(0, 90 * 5000).data(), info);  // only the first counts
    EXPECT_EQ(info.first_time, 1234);
}

TEST(SectorRing, PutTakeWrapAndFull) {
    SectorRing ring(4);
    Sector s{};
    for (int i = 0; i < 4; ++i) {
        s[0] = static_cast<std::uint8_t>(i);
        EXPECT_TRUE(ring.put(s.data()));
    }
    EXPECT_TRUE(ring.full());
    // A full ring refuses a sector rather than overwrite the oldest, so the take below still finds
    // 0.
    EXPECT_FALSE(ring.put(s.data()));
    Sector out{};
    ASSERT_TRUE(ring.take(out.data()));
    EXPECT_EQ(out[0], 0);
    s[0] = 9;
    EXPECT_TRUE(ring.put(s.data()));  // wraps into slot 0
    std::vector<int> order;
    while (ring.take(out.data())) order.push_back(out[0]);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 9}));
    EXPECT_EQ(ring.peek(), nullptr);
}

TEST(SectorRing, FileReadSplitsAtBufferEndAndReportsShortRead) {
    std::string path = temp_folder() + "/ring.vob";
    std::vector<Sector> sectors;
    for (std::uint32_t i = 0; i < 5; ++i) sectors.push_back(video_pack(i));
    write_file(path, sectors);
    auto file = platform::open_file(path);
    ASSERT_TRUE(file);
    SectorRing ring(4);
    Sector s{};
    ring.put(s.data());
    ring.put(s.data());
    ring.put(s.data());
    // Three puts and two drops leave one sector in slot 2 and slots 3, 0 and 1 free, in that
    // order. Reading three sectors therefore has to split at the end of the buffer.
    ring.drop();
    ring.drop();  // write slot 3, two free slots before the end... and one after
    bool eof = false;
    EXPECT_EQ(ring.read_from(*file, 3, &eof), 3u);
    EXPECT_FALSE(eof);
    for (int i = 0; i < 3; ++i) {
        // read_from fills free slots without queueing them. Each commit hands over one sector,
        // after which free_slot(0) is the next one along.
        EXPECT_EQ(video_tag(ring.free_slot(0)), static_cast<std::uint32_t>(i));
        ring.commit();
    }
    ring.drop();
    ring.drop();
    ring.drop();
    // Three of the file's five sectors have been read, so a request for three brings two and sets
    // eof.
    EXPECT_EQ(ring.read_from(*file, 3, &eof), 2u);  // only two sectors left
    EXPECT_TRUE(eof);
}

TEST(StateQueue, ButtonRecordsKeepOnlyTheNewest) {
    StateQueue q;
    q.queue_audio(1, 2);
    q.queue_button(3, 0);
    q.queue_display_mode(4);
    q.queue_button(5, 1);
    std::vector<std::int32_t> types, buttons;
    while (auto r = q.take()) {
        types.push_back(r->type);
        if (r->type == StateRecord::kButton) buttons.push_back(r->button);
        EXPECT_EQ(r->pending, 1);
    }
    // Button 3 is taken out, not overwritten in place: the surviving button record (type 4) comes
    // after the display mode record (type 1).
    EXPECT_EQ(types, (std::vector<std::int32_t>{2, 1, 4}));
    EXPECT_EQ(buttons, (std::vector<std::int32_t>{5}));
}

TEST(StateQueue, PutBackFollowsTheFirstRecords) {
    StateQueue q;
    q.queue_audio(0, 1);
    q.queue_audio(0, 2);
    StateRecord r{};
    r.type = StateRecord::kButton;
    // The new record goes in behind the one at the given index, so 0 makes it second in line, not
    // first.
    q.put_back(r, 0);
    EXPECT_EQ(q.take()->audio_stream, 1);
    EXPECT_EQ(q.take()->type, StateRecord::kButton);
    EXPECT_EQ(q.take()->audio_stream, 2);
    q.put_back(r, 5);  // more than are queued: at the end
    EXPECT_EQ(q.take()->type, StateRecord::kButton);
}

TEST(StateQueue, CapacityAndReset) {
    StateQueue q;
    // Audio records do not replace one another as button records do, so identical ones can fill
    // the queue.
    for (std::size_t i = 0; i < StateQueue::kCapacity; ++i) EXPECT_TRUE(q.queue_audio(0, 1));
    EXPECT_FALSE(q.queue_audio(0, 1));
    q.reset_current();
    EXPECT_EQ(q.current().audio_stream, -1);
    EXPECT_EQ(q.current().caption_stream, 0xFF);
    EXPECT_EQ(q.current().colour_table[5], 0);
    EXPECT_EQ(q.current().pending, 0);
}

namespace {

// Two groups: group 1 shown wide (type 1), group 2 letterbox (type 2); 18
// records a group.
PciFields two_group_pci() {
    PciFields pci;
    put16(pci.at(96), 1);
    // The high half of byte 110 is the number of groups and its low half the type of group 1,
    // giving 0x21. The type of group 2 is in the high half of byte 111.
    pci.raw[110] = 2 << 4 | 1;
    pci.raw[111] = 2 << 4;
    pci.raw[113] = 2;
    put_button(pci, 0, 1, 10, 20, 30, 40, 0, 2, 0, 2, 0, 0x10);
    put_button(pci, 1, 2, 50, 20, 70, 40, 1, 0, 1, 0, 1, 0x20);
    // Two groups share 36 records, 18 each, so index 18 is the first button of group 2.
    put_button(pci, 18, 1, 100, 200, 130, 240, 0, 0, 0, 0, 0, 0x30);
    return pci;
}

}  // namespace

TEST(PciPacket, GroupSelectionByDisplayMode) {
    PciFields raw = two_group_pci();
    PciPacket pci(raw.raw.data());
    // Mode 4 selects the letterbox group, type 2; mode 2 selects the wide group, type 1.
    pci.set_display_mode(4);
    EXPECT_EQ(pci.selected_group(), 2);
    pci.set_display_mode(2);
    EXPECT_EQ(pci.selected_group(), 1);
    pci.set_display_mode(1);
    EXPECT_EQ(pci.selected_group(), 1);
    EXPECT_EQ(pci.groups(), 1);
}

TEST(PciPacket, ButtonsAtPointsNeighboursAndCommands) {
    PciFields raw = two_group_pci();
    PciPacket pci(raw.raw.data());
    pci.set_display_mode(2);
    EXPECT_EQ(pci.button_at(10, 20), 1);  // corner: edges count
    EXPECT_EQ(pci.button_at(30, 40), 1);
    EXPECT_EQ(pci.button_at(60, 30), 2);
    // One step past the right edge at 30 hits nothing, which is answered with 0; real buttons
    // count from 1.
    EXPECT_EQ(pci.button_at(31, 30), 0);
    // Button 1 is record 0, whose down and right links both name button 2.
    EXPECT_EQ(pci.neighbour(1, 3), 2);
    EXPECT_EQ(pci.neighbour(2, 2), 1);
    EXPECT_TRUE(pci.auto_action(2));
    std::uint8_t cmd[8];
    ASSERT_TRUE(pci.command(2, cmd));
    EXPECT_EQ(cmd[0], 0x20);
    // Button 3 is past the count of two. The refused call must also clear the buffer, which still
    // holds 0x20 from the call above, so that a caller cannot run a stale command.
    EXPECT_FALSE(pci.command(3, cmd));
    EXPECT_EQ(cmd[0], 0);
    pci.set_display_mode(4);  // group 2 holds the record at index 18
    EXPECT_EQ(pci.button_at(110, 220), 1);
}

TEST(PciPacket, ButtonCountClampedToWhatTheGroupsHold) {
    PciFields raw;
    put16(raw.at(96), 1);
    raw.raw[110] = 3 << 4;  // three groups: 12 records each
    raw.raw[113] = 63;
    raw.raw[116] = 63;
    PciPacket pci(raw.raw.data());
    pci.set_display_mode(2);
    // The record claims 63 buttons, but 36 records in three groups leave 12 each. Without the
    // limit, button 13 would read a record of the next group.
    EXPECT_EQ(pci.button_count(), 12);
    EXPECT_FALSE(pci.valid_button(13));
    EXPECT_EQ(pci.button_at(0, 0), 1);  // every record is a 0..0 rectangle
    for (int n : {-5, 0, 13, 37, 63}) {
        std::uint8_t cmd[8];
        EXPECT_FALSE(pci.command(n, cmd)) << n;
        EXPECT_EQ(pci.colours(n, false), nullptr) << n;
    }
}

TEST(PciPacket, UserOperationBits) {
    PciFields raw;
    put32(raw.at(8), 0xFFFFFFFF);
    PciPacket all(raw.raw.data());
    // The buffer is cleared after the first packet was made, so the checks on that packet below
    // also require it to have kept its own bits.
    put32(raw.at(8), 0);
    PciPacket none(raw.raw.data());
    for (int bit : {3, 8, 9, 16, 18, 24}) {
        EXPECT_EQ(all.prohibited(bit), 1) << bit;
        EXPECT_EQ(none.prohibited(bit), 0) << bit;
    }
    // These bits are reported as prohibited even though the field is clear: the answer for them
    // does not come from the field.
    for (int bit : {0, 2, 17, 25, 31}) EXPECT_EQ(none.prohibited(bit), 1) << bit;
}

TEST(DsiPacket, SearchPointersAndFallbacks) {
    DsiFields raw;
    // Each entry holds 100 plus its own index, so a result names the entry it came from. The top
    // bit is a flag and must not appear in the answer.
    for (int i = 0; i < 42; ++i) put32(raw.at(234 + 4 * i), 0x80000000u | (100 + i));
    DsiPacket dsi(raw.raw.data());
    // Forward entries run down from index 19 and backward entries up from index 22, so a distance
    // of 4 is found at 16 and 25.
    EXPECT_EQ(dsi.forward(1), 119u);
    EXPECT_EQ(dsi.forward(2), 118u);
    EXPECT_EQ(dsi.forward(4), 116u);
    EXPECT_EQ(dsi.forward(120), 102u);
    // The table has no entry for a distance of 3, and 0 says so.
    EXPECT_EQ(dsi.forward(3), 0u);
    EXPECT_EQ(dsi.backward(1), 122u);
    EXPECT_EQ(dsi.backward(4), 125u);
    EXPECT_EQ(dsi.backward(120), 139u);
    put32(raw.at(234 + 4 * 19), 0);  // no 1-VOBU pointer: next VOBU with video
    put32(raw.at(234 + 4 * 22), 0);
    DsiPacket fallback(raw.raw.data());
    // The fallbacks are the two ends of the table, entry 0 forward and entry 41 backward.
    EXPECT_EQ(fallback.forward(1), 100u);
    EXPECT_EQ(fallback.backward(1), 141u);
}

TEST(DsiPacket, InterleavedUnitBitsTestedOneByOne) {
    struct Case {
        std::uint16_t category;
        bool start, end;
    };
    // 0x2000 marks a start and 0x1000 an end, but they count only together with 0x4000: 0x3000 has
    // both and yields neither. 0x8000 changes nothing.
    const Case cases[] = {{0x6000, true, false}, {0x5000, false, true}, {0x7000, true, true},
                          {0x4000, false, false}, {0x3000, false, false}, {0xE000, true, false}};
    for (const Case& c : cases) {
        DsiFields raw;
        put16(raw.at(32), c.category);
        DsiPacket dsi(raw.raw.data());
        EXPECT_EQ(dsi.unit_start(), c.start) << std::hex << c.category;
        EXPECT_EQ(dsi.unit_end_marked(), c.end) << std::hex << c.category;
    }
}

TEST(TimeCode, RatesAndFrames) {
    // Digits are BCD, and the top two bits of the last byte give the rate: 0x52 means 25 fps and
    // 12 frames, 12 * 40 = 480 ms.
    const std::uint8_t pal[4] = {0x01, 0x02, 0x03, 0x40 | 0x12};   // 25 fps, 12 frames
    const std::uint8_t ntsc[4] = {0x00, 0x00, 0x10, 0xC0 | 0x15};  // 30 fps, 15 frames
    EXPECT_EQ(time_code_ms(pal), 3600000 + 120000 + 3000 + 480);
    EXPECT_EQ(time_code_ms(ntsc), 10000 + 500);
}

TEST(PlayList, IndexesAcrossItemsAndSeeks) {
    std::vector<tagVobEntry> entries(2);
    // Both ends of a range count: 10 to 19 is ten sectors and 0 to 4 is five, so "b" begins at
    // list index 10.
    entries[0] = tagVobEntry{10, 19, "a"};
    entries[1] = tagVobEntry{0, 4, "b"};
    tagPlayRequest request{};
    PlayList list;
    ASSERT_TRUE(list.build(request, entries));
    EXPECT_EQ(list.total(), 15u);
    EXPECT_EQ(list.item(1).first_index, 10u);
    // Index 12 lies 12 - 10 = 2 sectors into "b", the last item, so nothing is left once it is
    // taken.
    ASSERT_TRUE(list.seek(12, false));
    const PlayItem* item = list.take_next(false);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path, "b");
    EXPECT_EQ(item->offset, 2u);
    EXPECT_FALSE(list.items_left());
    // Valid indexes run from 0 to 14, so the total itself is refused.
    EXPECT_FALSE(list.seek(15, false));
    std::vector<tagVobEntry> too_many(PlayList::kMaxItems + 1, tagVobEntry{0, 0, "x"});
    EXPECT_FALSE(list.build(request, too_many));
}
