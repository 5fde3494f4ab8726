/*
 * Checks how raw sense bytes become a key, asc and ascq, how a command's result is judged from
 * them, and which paths are refused as a device. The results are built by hand, so the first two
 * tests need no drive. With a check condition, it is the key in the sense that decides between
 * success and failure.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "Scsi.h"

using namespace platform;

TEST(Sense, DecodesFixedAndDescriptorFormats) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        SenseInfo expected;
    };
    // Fixed format keeps the key in the low four bits of byte 2, descriptor format in byte 1. The
    // top bit of byte 0 is no part of the format: 0xF1 reads as 0x71, and 0x25 gives key 5.
    const Case cases[] = {
        {{0x70, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x3A, 0x01}, {2, 0x3A, 0x01}},
        {{0xF1, 0, 0x25, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x21, 0x00}, {5, 0x21, 0x00}},  // deferred, valid bit, ILI
        {{0x72, 0x03, 0x11, 0x05}, {3, 0x11, 0x05}},
        {{0x73, 0x06, 0x28, 0x00}, {6, 0x28, 0x00}},
        {{0x70, 0, 0x04}, {4, 0, 0}},  // cut short
        {{0x7F, 0x05, 0x20}, {0, 0, 0}},  // vendor format: nothing known
        {{}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SenseInfo s = decode_sense(c.bytes);
        EXPECT_EQ(s.key, c.expected.key);
        EXPECT_EQ(s.asc, c.expected.asc);
        EXPECT_EQ(s.ascq, c.expected.ascq);
    }
}

TEST(Sense, OutcomeNeedsTheCallTheTransportAndAGoodStatus) {
    auto with_sense = [](std::uint8_t key, bool descriptor) {
        ScsiResult r;
        r.status = scsi_status::CheckCondition;
        if (descriptor) {
            r.sense[0] = 0x72;
            r.sense[1] = key;
            r.sense_length = 8;
        } else {
            make_fixed_sense(r.sense, key, 0, 0);
            r.sense_length = 18;
        }
        return r;
    };
    EXPECT_TRUE(ScsiResult{}.ok());
    EXPECT_TRUE(with_sense(sense_key::NoSense, false).ok());
    EXPECT_TRUE(with_sense(sense_key::RecoveredError, false).ok());
    EXPECT_TRUE(with_sense(sense_key::RecoveredError, true).ok());
    EXPECT_FALSE(with_sense(sense_key::NotReady, false).ok());
    EXPECT_FALSE(with_sense(sense_key::IllegalRequest, true).ok());
    // Empty sense decodes to key 0, which passes above when sense bytes came with it; without them
    // a check condition has to fail.
    ScsiResult no_sense;
    no_sense.status = scsi_status::CheckCondition;
    EXPECT_FALSE(no_sense.ok());
    ScsiResult busy;
    busy.status = scsi_status::Busy;
    EXPECT_FALSE(busy.ok());
    ScsiResult call_failed;  // a pass-through that never ran leaves status and sense zero
    call_failed.os_error = EBADF;
    EXPECT_FALSE(call_failed.ok());
    ScsiResult transport;
    transport.transport_failed = true;
    EXPECT_FALSE(transport.ok());
}

TEST(SgDevice, RefusesWhatIsNotAScsiDevice) {
    EXPECT_EQ(open_sg_device("/nonexistent/sr0"), nullptr);
    EXPECT_EQ(open_sg_device("/dev/null"), nullptr);
    // A writable array, because mkstemp puts the real name over the X's. This path exists but is a
    // regular file.
    char name[] = "/tmp/orvex_sgXXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(open_sg_device(name), nullptr);
    ::unlink(name);
}
