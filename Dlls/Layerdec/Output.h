#pragma once
#include <cstdint>

#include "MpegHeader.h"

// Where decoded channels land in the interleaved output, for every layer.
namespace layerdec {

// Logical channels of the channel map.
enum LogicalChannel { kLeft = 0, kCentre = 1, kRight = 2, kLeftSurround = 3, kRightSurround = 4, kLfe = 5 };

struct OutputLayout {
    int output_mode = 2;  // 0 = 1+1, 1 = 1/0, ... 7 = 3/2; kept within 0-7
    int extra_channel = 0;
    int map[6] = {0, 3, 1, 4, 5, 2};  // position of L, C, R, Ls, Rs, LFE in a sample frame

    // Interleaved positions per sample frame (N).
    int channels() const { return kOutputChannelTable[output_mode] + extra_channel; }
    bool one_channel() const { return output_mode == 1; }

    // Positions of the decoded left and right channels, -1 when dropped. A
    // one-channel output carries one mix at the centre position, or at 0
    // when the map puts the centre outside the sample frame.
    int left_position() const { return valid(map[kLeft]) ? map[kLeft] : -1; }
    int right_position() const { return valid(map[kRight]) ? map[kRight] : -1; }
    int mono_position() const { return valid(map[kCentre]) ? map[kCentre] : 0; }

private:
    bool valid(int p) const { return p >= 0 && p < channels(); }
};

}  // namespace layerdec
