#pragma once
// Test-only writer of MPEG-1 Layer III frames (48 kHz, 128 kbit/s, 384
// bytes, no reservoir) whose granules use the block types, mixed blocks and
// intensity stereo that the Debian encoders never choose. Values are 0 or
// +-1 coded with table 1; mpg123 and ffmpeg decode the result as reference.
#include <cstdint>
#include <vector>

namespace mpatest {

struct Layer3WriterOptions {
    int block_type = 0;     // 0 long, 1 start, 2 short, 3 stop
    bool mixed = false;     // with block type 2
    bool intensity = false; // joint stereo with intensity: the right channel stops early
};

std::vector<std::uint8_t> write_layer3_stream(int frames, const Layer3WriterOptions& options);

}  // namespace mpatest
