// The decoder object: singleton, parameters, header tests, layer routing,
// Layer III resets and output layouts.
#include <algorithm>
#include <cstring>

#include "DecoderFixture.h"
#include "FrameWriter.h"

namespace {

// A nonzero pattern that tells samples the decoder never wrote from silence it did write.
constexpr std::int16_t kSentinel = 0x5555;

// Copies one frame into 16-bit words, the unit Decode takes. An odd length is rounded up and
// leaves a zero byte at the end: 627 bytes fill 314 words.
std::vector<std::uint16_t> frame_buffer(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t length) {
    std::vector<std::uint16_t> buf((length + 1) / 2);
    std::memcpy(buf.data(), bytes.data() + offset, length);
    return buf;
}

TEST_F(LayerdecTest, CreateReturnsOneObjectAndDestroyChecksIt) {
    IAudioDec* again = nullptr;
    ASSERT_EQ(layerdec::create_decoder(&again), 0);
    EXPECT_EQ(again, dec);
    EXPECT_EQ(dec->GetStatus(), 0);
    // The address of a plain int stands for a foreign pointer. It has to be refused with -1, while
    // null is accepted as nothing to do.
    int not_a_decoder = 0;
    EXPECT_EQ(layerdec::destroy_decoder(reinterpret_cast<IAudioDec*>(&not_a_decoder)), -1);
    EXPECT_EQ(layerdec::destroy_decoder(nullptr), 0);
    EXPECT_EQ(layerdec::destroy_decoder(dec), 0);
    // The object is created again so that dec does not dangle after the destroy call above.
    ASSERT_EQ(layerdec::create_decoder(&dec), 0);
    EXPECT_EQ(dec->GetStatus(), 0);
}

TEST_F(LayerdecTest, ParametersByIdAndUnknownIds) {
    // 77 marks the variable as unwritten. The refused ChannelMap read further down has to leave
    // the same mark in place.
    std::int32_t out = 77;
    EXPECT_EQ(dec->GetParam(param_id(MpaParam::OutputMode), &out), 0);
    EXPECT_EQ(out, 2);
    set(MpaParam::OutputMode, 7);
    set(MpaParam::OutputMode, 9);  // out of range: ignored
    EXPECT_EQ(dec->GetParam(param_id(MpaParam::OutputMode), &out), 0);
    EXPECT_EQ(out, 7);
    set(MpaParam::ExtraChannel, 5);
    // The 5 set above reads back as 1, so the parameter acts as a flag rather than a number.
    EXPECT_EQ(dec->GetParam(param_id(MpaParam::ExtraChannel), &out), 0);
    EXPECT_EQ(out, 1);
    out = 77;
    // The channel map can be set but not read: the call returns 5, the same code an unknown id
    // gets.
    EXPECT_EQ(dec->GetParam(param_id(MpaParam::ChannelMap), &out), 5);
    EXPECT_EQ(out, 77);
    EXPECT_EQ(dec->GetParam(param_id(MpaParam::Layer3Reset), &out), 5);
    EXPECT_EQ(dec->GetParam(11, &out), 5);
    const std::int32_t one = 1;
    EXPECT_EQ(dec->SetParam(11, &one), 5);
    EXPECT_EQ(dec->SetParam(param_id(MpaParam::Layer3Reset), &one), 0);
    // A null value is legal for the reset, where it selects a different kind of reset, but not for
    // OutputMode, which needs a number to read.
    EXPECT_EQ(dec->SetParam(param_id(MpaParam::Layer3Reset), nullptr), 0);
    EXPECT_EQ(dec->SetParam(param_id(MpaParam::OutputMode), nullptr), 5);
}

TEST_F(LayerdecTest, RejectedHeadersLeaveOutputUntouched) {
    mpatest::Layer2McFrame plan;
    plan.base_signal = true;
    plan.multichannel = false;
    const auto good = mpatest::write_layer2_frame(plan);
    // Filled once before the loop, so a write by any of the rejected frames would still show in a
    // later check.
    std::vector<std::int16_t> pcm(1152 * 8, kSentinel);
    struct Mutation {
        int byte;
        std::uint8_t mask;  // bits cleared
        std::uint8_t set;   // bits set
    };
    const Mutation cases[] = {
        {1, 0x10, 0},     // twelfth sync bit cleared (an 11-bit sync is Layer III only)
        {0, 0x80, 0},     // sync broken
        {1, 0x06, 0},     // layer bits 00
        {2, 0x00, 0xF0},  // bit rate index 15
        {2, 0x00, 0x0C},  // sampling frequency index 3
    };
    for (const Mutation& m : cases) {
        auto bytes = good;
        // Bits are cleared before others are set, so a zero mask with 0xF0 raises the rate index
        // to 15 whatever it was before.
        bytes[m.byte] = static_cast<std::uint8_t>((bytes[m.byte] & ~m.mask) | m.set);
        const auto buf = frame_buffer(bytes, 0, bytes.size());
        EXPECT_EQ(dec->Decode(buf.data(), pcm.data()), -1) << m.byte;
        // The status repeats the result of the last Decode call, so it returns to 0 with the good
        // frame below.
        EXPECT_EQ(dec->GetStatus(), -1);
        EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t v) { return v == kSentinel; }));
    }
    // The unmodified frame must still decode, which shows that the rejections left the decoder
    // usable.
    const auto buf = frame_buffer(good, 0, good.size());
    EXPECT_EQ(dec->Decode(buf.data(), pcm.data()), 0);
    EXPECT_EQ(dec->GetStatus(), 0);
}

// Output of a stream, one frame per call, `n` values per sample frame.
std::vector<std::int16_t> decode_frames(IAudioDec& dec, const std::vector<std::uint8_t>& data, int n,
                                        std::vector<int>* results = nullptr, std::size_t max_frames = 1000) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> pcm(1152 * 8);
    std::size_t count = 0;
    for (const auto& f : mpatest::split_frames(data)) {
        if (count++ == max_frames) break;
        const auto buf = frame_buffer(data, f.offset, f.length);
        // Refilling before each call means that a zero in the output was written by the decoder. A
        // position it skips keeps the sentinel instead of a sample from the previous frame.
        std::fill(pcm.begin(), pcm.end(), kSentinel);
        const int r = dec.Decode(buf.data(), pcm.data());
        if (results) results->push_back(r);
        // Output is appended whatever Decode returned, so frame k starts at k x samples x n when
        // all frames have the same size.
        out.insert(out.end(), pcm.begin(), pcm.begin() + f.samples * n);
    }
    return out;
}

TEST_F(LayerdecTest, LayerThreeLatchHoldsUntilReset) {
    const auto mp3 = load("l3_lame_cbr_stereo_44k_192.mp3");
    const auto mp2 = load("l2_twolame_stereo_48k_224.mp2");
    REQUIRE_FIXTURE(mp3, "mp3");
    REQUIRE_FIXTURE(mp2, "mp2");
    auto ref = mpatest::read_pcm(mpatest::fixture("l2_twolame_stereo_48k_224.mpg123.raw"));
    const auto frames = mpatest::split_frames(mp3);
    std::vector<std::int16_t> pcm(1152 * 8);
    const auto first = frame_buffer(mp3, frames[0].offset, frames[0].length);
    // This one Layer III frame sets the latch; its sound is not used.
    dec->Decode(first.data(), pcm.data());
    // Layer II frames now go to Layer III and do not give the Layer II sound.
    auto latched = decode_frames(*dec, mp2, 2, nullptr, 4);
    // Four frames of 1152 x 2 values were decoded, so the reference is cut to the same 9216
    // values.
    ref.resize(latched.size());
    EXPECT_LT(mpatest::snr_db(ref, latched, kGain), 10.0);
    // The reset has to release the latch with a pointer to a value as well as with null.
    for (const void* value : {static_cast<const void*>(&kSentinel), static_cast<const void*>(nullptr)}) {
        // Latched again on each pass; otherwise the second pass would start without a latch and
        // prove nothing about its reset.
        dec->Decode(first.data(), pcm.data());
        dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), value);
        auto plain = decode_frames(*dec, mp2, 2, nullptr, 4);
        auto expect = ref;
        // The first frame still carries the earlier synthesis history.
        plain.erase(plain.begin(), plain.begin() + 2304);
        // The same 2304 values, 1152 for each of two channels, leave both sequences so that they
        // stay aligned.
        expect.erase(expect.begin(), expect.begin() + 2304);
        EXPECT_GT(mpatest::snr_db(expect, plain, kGain), 70.0);
    }
}

TEST_F(LayerdecTest, ResyncAfterResetMutesUntilReservoirIsFilled) {
    const auto mp3 = load("l3_lame_cbr_stereo_44k_192.mp3");
    REQUIRE_FIXTURE(mp3, "mp3");
    const std::int32_t on = 1;
    // Start in the middle of the stream, as after a seek.
    const auto frames = mpatest::split_frames(mp3);
    // Starting at frame 20 means the first frames can refer to reservoir bytes the decoder has
    // never received.
    const std::vector<std::uint8_t> tail(mp3.begin() + static_cast<std::ptrdiff_t>(frames[20].offset), mp3.end());
    dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), &on);
    std::vector<int> results;
    const auto out = decode_frames(*dec, tail, 2, &results, 12);
    // At least one gathering frame and the primed frame give -1 and silence,
    // then every frame plays.
    const auto first_ok = std::find(results.begin(), results.end(), 0) - results.begin();
    EXPECT_GE(first_ok, 2);
    EXPECT_TRUE(std::all_of(results.begin() + first_ok, results.end(), [](int r) { return r == 0; }));
    // The buffer held sentinels before each call, so zeros here mean that the muted frames write
    // silence rather than leave the output alone. Each frame covers 2304 values.
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + first_ok * 2304, [](std::int16_t v) { return v == 0; }));
    // If no frame succeeded, first_ok would equal the number of results. This range would then be
    // empty and the check would fail, as it should.
    EXPECT_TRUE(std::any_of(out.begin() + first_ok * 2304, out.end(), [](std::int16_t v) { return v != 0; }));
}

TEST_F(LayerdecTest, ResyncFromAFrameWithoutReservoirPlaysTheThirdFrame) {
    // The stream's first frame takes nothing from the reservoir: it is
    // gathered, the second is decoded muted, the third plays.
    const auto mp3 = load("l3_lame_cbr_stereo_44k_192.mp3");
    REQUIRE_FIXTURE(mp3, "mp3");
    const std::int32_t on = 1;
    dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), &on);
    std::vector<int> results;
    decode_frames(*dec, mp3, 2, &results, 4);
    EXPECT_EQ(results, (std::vector<int>{-1, -1, 0, 0}));
    // The plain reset keeps no resynchronisation: the first frame plays.
    dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), nullptr);
    // decode_frames appends to the list, so the results of the first run have to go before the
    // second comparison.
    results.clear();
    decode_frames(*dec, mp3, 2, &results, 2);
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
}

TEST_F(LayerdecTest, OneChannelOutputMixesLayerThreeChannels) {
    const auto mp3 = load("l3_lame_cbr_stereo_44k_192.mp3");
    REQUIRE_FIXTURE(mp3, "mp3");
    set(MpaParam::OutputMode, 1);  // set before any Layer III frame: still applies
    const std::int32_t map[6] = {2, 0, 3, 4, 5, 1};  // centre first, as the host maps 1/0
    dec->SetParam(static_cast<std::int32_t>(MpaParam::ChannelMap), map);
    const auto ours = decode_frames(*dec, mp3, 1);
    const auto ref = mpatest::read_pcm(mpatest::fixture("l3_lame_cbr_stereo_44k_192.mpg123.raw"));
    std::vector<std::int16_t> mix(ref.size() / 2);
    // The sum is formed in int, so two samples of 30000 add to 60000 without overflow before the
    // halving.
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = static_cast<std::int16_t>((ref[2 * i] + ref[2 * i + 1]) / 2);
    ASSERT_EQ(ours.size(), mix.size());
    EXPECT_GT(mpatest::snr_db(mix, ours), 60.0);
}

TEST_F(LayerdecTest, WideLayoutsPlaceLeftAndRightAndZeroTheRest) {
    const auto mp3 = load("l3_lame_cbr_stereo_44k_192.mp3");
    const auto mp2 = load("l2_twolame_stereo_48k_224.mp2");
    REQUIRE_FIXTURE(mp3, "mp3");
    REQUIRE_FIXTURE(mp2, "mp2");
    set(MpaParam::OutputMode, 7);  // 3/2 plus the extra channel: 6 positions
    set(MpaParam::ExtraChannel, 1);
    // Entry 0 is the position of left and entry 2 that of right. Left therefore lands at 2 and
    // right at 4, which leaves 0, 1, 3 and 5 to be zero.
    const std::int32_t map[6] = {2, 0, 4, 1, 3, 5};
    dec->SetParam(static_cast<std::int32_t>(MpaParam::ChannelMap), map);
    for (const auto* stream : {&mp3, &mp2}) {
        // The Layer III stream runs first and sets the latch. Without this reset the Layer II
        // stream after it would be sent to the wrong layer.
        dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), nullptr);
        const auto ours = decode_frames(*dec, *stream, 6, nullptr, 6);
        const bool layer3 = stream == &mp3;
        auto ref = mpatest::read_pcm(mpatest::fixture(layer3 ? "l3_lame_cbr_stereo_44k_192.mpg123.raw"
                                                             : "l2_twolame_stereo_48k_224.mpg123.raw"));
        std::vector<std::int16_t> left, right;
        // The index counts sample frames, not values, so 2304 skips the first two frames of 1152
        // and any earlier synthesis history in them.
        for (std::size_t i = 2304; i < ours.size() / 6; ++i) {
            for (int p : {0, 1, 3, 5}) ASSERT_EQ(ours[6 * i + static_cast<std::size_t>(p)], 0) << p;
            left.push_back(ours[6 * i + 2]);
            right.push_back(ours[6 * i + 4]);
        }
        std::vector<std::int16_t> ref_left, ref_right;
        for (std::size_t i = 2304; i < ours.size() / 6; ++i) ref_left.push_back(ref[2 * i]), ref_right.push_back(ref[2 * i + 1]);
        // The Layer II reference has to be scaled by kGain to match this decoder's level, while
        // Layer III compares at unity.
        const double g = layer3 ? 1.0 : kGain;
        EXPECT_GT(mpatest::snr_db(ref_left, left, g), 70.0);
        EXPECT_GT(mpatest::snr_db(ref_right, right, g), 70.0);
    }
}

TEST_F(LayerdecTest, FreeFormatLayerThreeIsRejected) {
    const auto mp3 = load("l3_lame_cbr_stereo_44k_192.mp3");
    REQUIRE_FIXTURE(mp3, "mp3");
    const auto frames = mpatest::split_frames(mp3);
    // The frame is cut out while its header is still valid, because split_frames does not accept
    // bit rate index 0.
    auto bytes = std::vector<std::uint8_t>(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(frames[0].length));
    bytes[2] &= 0x0F;  // bit rate index 0
    const auto buf = frame_buffer(bytes, 0, bytes.size());
    std::vector<std::int16_t> pcm(1152 * 2, kSentinel);
    EXPECT_EQ(dec->Decode(buf.data(), pcm.data()), -1);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t v) { return v == kSentinel; }));
}

TEST_F(LayerdecTest, ChannelMappedOutsideTheFrameIsDropped) {
    const auto mp2 = load("l2_twolame_stereo_48k_224.mp2");
    const auto mp3 = load("l3_lame_cbr_stereo_44k_192.mp3");
    REQUIRE_FIXTURE(mp2, "mp2");
    REQUIRE_FIXTURE(mp3, "mp3");
    const std::int32_t map[6] = {1, 3, 7, 4, 5, 2};  // R beyond the two positions
    dec->SetParam(static_cast<std::int32_t>(MpaParam::ChannelMap), map);
    for (const auto* stream : {&mp2, &mp3}) {
        // Each stream starts without a latch, so the map is tested on both layers' own output
        // paths.
        dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), nullptr);
        const auto out = decode_frames(*dec, *stream, 2, nullptr, 4);
        bool left_sounds = false;
        for (std::size_t i = 0; i < out.size(); i += 2) {
            // The unused position must be written as zero: had the decoder skipped it, the
            // sentinel would show up here.
            ASSERT_EQ(out[i], 0) << "position 0 carries nothing";
            // Gathered over the whole output, since single samples of a sounding channel can be 0.
            left_sounds |= out[i + 1] != 0;
        }
        EXPECT_TRUE(left_sounds);
    }
}

TEST_F(LayerdecTest, LowerRateLayerThreeWritesHalfAFrame) {
    const auto mp3 = load("l3_lame_joint_22k_64.mp3");
    REQUIRE_FIXTURE(mp3, "mp3");
    const auto frames = mpatest::split_frames(mp3);
    std::vector<std::int16_t> pcm(1152 * 2, kSentinel);
    const auto buf = frame_buffer(mp3, frames[0].offset, frames[0].length);
    dec->Decode(buf.data(), pcm.data());
    // A lower-rate frame holds 576 sample frames, or 1152 values for two channels. The second half
    // of the buffer must keep its sentinels.
    EXPECT_TRUE(std::all_of(pcm.begin() + 1152, pcm.end(), [](std::int16_t v) { return v == kSentinel; }));
}

TEST_F(LayerdecTest, OneChannelLayerTwoStreamFillsBothPositionsUnscaled) {
    const auto mp2 = load("l2_twolame_mono_48k_96.mp2");
    REQUIRE_FIXTURE(mp2, "mp2");
    const auto ours = decode_frames(*dec, mp2, 2);
    for (std::size_t i = 0; i < ours.size(); i += 2) ASSERT_EQ(ours[i], ours[i + 1]);
    // The reference has one value per sample frame, so the copy in the left position is picked out
    // for the comparison. No gain is passed because this case is expected at unity.
    const auto ref = mpatest::read_pcm(mpatest::fixture("l2_twolame_mono_48k_96.mpg123.raw"));
    std::vector<std::int16_t> left;
    // Skips the first frame on both sides: 1152 sample frames here are 1152 values in the
    // one-channel reference.
    for (std::size_t i = 1152; i < ours.size() / 2; ++i) left.push_back(ours[2 * i]);
    const std::vector<std::int16_t> expect(ref.begin() + 1152, ref.end());
    EXPECT_GT(mpatest::snr_db(expect, left), 70.0);
}

TEST_F(LayerdecTest, LayerThreeFrameOfAnotherLayersLengthReadsOnlyItsBytes) {
    // A Layer I header read as Layer III (latched) names a longer frame (672
    // bytes) than the 384-byte Layer I frame handed. Whatever follows the
    // handed bytes must not change the output.
    const auto mp3 = load("l3_lame_cbr_stereo_44k_192.mp3");
    REQUIRE_FIXTURE(mp3, "mp3");
    const auto frames = mpatest::split_frames(mp3);
    const auto first = frame_buffer(mp3, frames[0].offset, frames[0].length);
    auto layer1 = mpatest::write_layer1_stream(1, 0, 0);
    // Setting the lowest bit of the rate index turns 12 into 13. The same index means a different
    // bit rate, and so a different length, in each layer.
    layer1[2] |= 0x10;  // bit rate index 13 (416 kbit/s Layer I, 256 kbit/s read as Layer III)
    layer1.resize(416, 0);  // the Layer I frame at 416 kbit/s
    std::vector<std::vector<std::int16_t>> outputs;
    for (std::uint8_t filler : {0x00, 0xAB}) {
        auto bytes = layer1;
        // The two runs differ only from byte 416 on, where the filler starts. The buffer extends
        // to 1200 bytes so that a read past the handed frame would pick up filler and change the
        // result.
        bytes.resize(1200, filler);
        const auto buf = frame_buffer(bytes, 0, bytes.size());
        std::vector<std::int16_t> pcm(1152 * 2, kSentinel);
        dec->SetParam(static_cast<std::int32_t>(MpaParam::Layer3Reset), nullptr);
        dec->Decode(first.data(), pcm.data());
        dec->Decode(buf.data(), pcm.data());
        outputs.push_back(pcm);
    }
    // Whole buffers are compared, so a difference in how many samples were written would show up
    // as well as one in their values.
    EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
