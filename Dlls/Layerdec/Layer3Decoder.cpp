// Layer III frame decoding: bit reservoir, granule loop, resynchronisation
// after a reset, and the output of both channels through the output layout.
#include <algorithm>
#include <cstring>

#include "Layer3.h"
#include "Layer3Output.h"
#include "MpegHeader.h"

namespace layerdec {

// Decodes one Layer III frame at a time into interleaved 16-bit samples, keeping header, bit
// reservoir, overlap and synthesis history in one shared state. A frame is split into side
// information and main data; the main data joins the reservoir, and each granule then passes
// through scale factors, Huffman decoding, requantisation, stereo and IMDCT before both granules
// are synthesised together. After a reset with a resync state of 2 or more, frames are first only
// gathered, then decoded silently until one succeeds, and after that heard. Frames must arrive in
// stream order, because each depends on what earlier ones left behind.
void warm_up_huffman();

// Putting the header back to its default sets the cached word to 0, so the next frame's header is
// parsed afresh. The mono_mix setting survives a reset.
void Layer3State::reset(int resync_state) {
    header = Layer3Header{};
    resync = resync_state;
    fill_count = 0;
    pool.fill(0);
    pool_bytes = 0;
    for (auto& ch : overlap)
        for (auto& sb : ch) std::fill(std::begin(sb), std::end(sb), 0.0f);
    for (auto& s : synthesis) s.clear();
}

Layer3State& layer3_state() {
    static Layer3State instance;
    return instance;
}

void reset_layer3(bool build_tables, int resync_state, bool keep_resync) {
    if (build_tables) {
        (void)layer3_tables();
        warm_up_huffman();
    }
    Layer3State& st = layer3_state();
    // The old resync value is read before reset overwrites it, which is how keep_resync preserves
    // it.
    st.reset(keep_resync ? st.resync : resync_state);
}

namespace {

// Appends one frame's main data to the reservoir pool, dropping the oldest
// bytes when full (the reservoir never reaches back more than 511 bytes).
void append_main_data(Layer3State& st, const std::uint8_t* data, std::size_t bytes) {
    constexpr std::size_t kKeep = 1024;
    // When the pool would overflow, its newest 1024 bytes move to the front: with 6000 bytes held
    // and 400 arriving, 1024 are kept and the pool ends at 1424. That leaves room for 5120 new
    // bytes.
    if (st.pool_bytes + bytes > Layer3State::kPoolBytes) {
        const std::size_t keep = std::min(st.pool_bytes, kKeep);
        std::memmove(st.pool.data(), st.pool.data() + st.pool_bytes - keep, keep);
        st.pool_bytes = keep;
    }
    std::memcpy(st.pool.data() + st.pool_bytes, data, bytes);
    st.pool_bytes += bytes;
    // The array has 8 bytes beyond kPoolBytes, so these zeros fit even when the pool is full.
    std::memset(st.pool.data() + st.pool_bytes, 0, 8);
}

struct FrameParts {
    SideInfo side;
    const std::uint8_t* main_data = nullptr;
    std::size_t main_data_bytes = 0;
};

// The caller must have checked that the header and side information lie within frame_bytes. The
// result points into the caller's frame and owns nothing.
FrameParts split_frame(const Layer3Header& hd, const std::uint8_t* frame, std::size_t frame_bytes) {
    FrameParts parts;
    const std::uint8_t* side = frame + 4 + 2 * hd.protection;  // the CRC is skipped, not checked
    SegmentReader reader(side, static_cast<std::size_t>(hd.side_info_length - 2 * hd.protection));
    read_side_info(reader, hd, parts.side);
    parts.main_data = frame + 4 + hd.side_info_length;
    // A frame cut short yields only the main data present. With 34 bytes of CRC and side
    // information, a 417-byte frame has 379 bytes of main data, starting at byte 38.
    const std::size_t length = std::min(static_cast<std::size_t>(hd.frame_length), frame_bytes);
    const auto header_and_side = static_cast<std::size_t>(4 + hd.side_info_length);
    parts.main_data_bytes = length > header_and_side ? length - header_and_side : 0;
    return parts;
}

// Decodes the frame's granules into `pcm`; false when its data are
// missing or broken (the caller then outputs silence).
bool decode_frame(Layer3State& st, const FrameParts& parts, const OutputLayout& layout, std::int16_t* pcm) {
    const Layer3Header& hd = st.header;
    // Appending comes before any check, so a frame that fails to decode still feeds the reservoir
    // for later ones.
    append_main_data(st, parts.main_data, parts.main_data_bytes);
    // Bytes of earlier frames still in the pool, in front of this frame's.
    const std::size_t available = st.pool_bytes - parts.main_data_bytes;
    const auto begin = static_cast<std::size_t>(parts.side.main_data_begin);
    if (begin > available) return false;  // the reservoir does not reach back that far
    // Example: 1000 bytes in the pool, 379 of them new, leave 621 available; a main_data_begin of
    // 200 starts reading at byte 421, bit 3368.
    MainDataReader bits(st.pool.data(), st.pool_bytes, (available - begin) * 8);

    const bool ms = hd.mode == 1 && (hd.mode_extension & 2);
    const bool intensity = hd.mode == 1 && (hd.mode_extension & 1);
    const bool mono_mix = layout.one_channel() && hd.channels == 2;
    // Counted in quarter powers of two, as in the gain table: 2 stands for 1/sqrt(2) in M/S
    // stereo, 4 for the half needed when two channels are summed.
    const int gain_shift = (ms ? 2 : 0) + (mono_mix ? 4 : 0);
    const int granules = hd.lsf ? 1 : 2;
    const int outputs = hd.channels == 2 && !mono_mix ? 2 : 1;
    // Kept across the granule loop because the second granule can reuse scale factors of the
    // first.
    ScaleFactors sf[2][2];

    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < hd.channels; ++ch) {
            const GranuleChannel& gc = parts.side.gr[gr][ch];
            const std::size_t part2_start = bits.bit_position();
            // part2_3_length covers scale factors and Huffman data together, so the end is
            // measured from before the scale factors are read.
            const std::size_t part3_end = part2_start + static_cast<std::size_t>(gc.part2_3_length);
            read_scale_factors(bits, hd, parts.side, gr, ch, sf[gr][ch], sf[0][ch]);
            const int lines = read_huffman(bits, gc, hd.rate_index, part3_end, st.values);
            if (lines < 0) return false;
            st.nonzero_lines[ch] =
                requantise(gc, sf[gr][ch], hd.rate_index, lines, gain_shift, st.values, st.xr[ch]);
            // The next channel starts at the declared end, however many bits the Huffman decoder
            // consumed.
            bits.set_bit_position(part3_end);
        }
        if (hd.channels == 2) {
            if (ms || intensity)
                stereo_process(st, parts.side.gr[gr][1], sf[gr][1], hd.rate_index, hd.lsf != 0, ms, intensity);
            // The sum needs no scaling here, as gain_shift already halved both channels. Only
            // channel 0 goes on to the IMDCT.
            if (mono_mix) {
                const int used = std::max(st.nonzero_lines[0], st.nonzero_lines[1]);
                for (int i = 0; i < used; ++i) st.xr[0][i] += st.xr[1][i];
                st.nonzero_lines[0] = used;
            } else {
                st.nonzero_lines[0] = st.nonzero_lines[1] = std::max(st.nonzero_lines[0], st.nonzero_lines[1]);
            }
        }
        // The line count is rounded up to whole subbands: 19 lines make 2. Granule 1 fills time
        // slots 18 to 35.
        for (int ch = 0; ch < outputs; ++ch)
            alias_and_imdct(parts.side.gr[gr][ch], (st.nonzero_lines[ch] + 17) / 18, st.xr[ch], st.overlap[ch],
                            st.slots[ch], 18 * gr);
    }
    // Both granules are synthesised together (fewer idle vector lanes).
    write_layer3_slots(st, layout, outputs, 18 * granules, pcm);
    return true;
}

}  // namespace

Layer3Result decode_layer3_frame(const std::uint8_t* frame, std::size_t frame_bytes, const OutputLayout& layout,
                                 std::int16_t* pcm) {
    Layer3State& st = layer3_state();
    const std::uint32_t h = load_be32(frame);
    if (!passes_loose_test(h)) return Layer3Result::Rejected;
    // A header word equal to the cached one skips parsing.
    if (h != st.header.word && !parse_layer3_header(h, st.header)) return Layer3Result::Rejected;

    // Side information must lie within the bytes handed.
    if (frame_bytes < static_cast<std::size_t>(4 + st.header.side_info_length)) return Layer3Result::Rejected;
    const FrameParts parts = split_frame(st.header, frame, frame_bytes);
    const std::size_t samples = static_cast<std::size_t>(st.header.lsf ? 576 : 1152);
    const std::size_t out_values = samples * static_cast<std::size_t>(layout.channels());
    bool produced = false;
    if (st.resync >= 2) {
        // Tested before this frame's bytes are added, because main_data_begin counts only bytes of
        // earlier frames. If 379 bytes were gathered and this frame asks for 300, the next frame
        // is decoded.
        const bool enough = st.fill_count >= parts.side.main_data_begin;
        st.fill_count += static_cast<int>(parts.main_data_bytes);
        append_main_data(st, parts.main_data, parts.main_data_bytes);
        if (enough) st.resync = 1;
    } else {
        const bool ok = decode_frame(st, parts, layout, pcm);
        if (ok) st.fill_count = 0;
        // The first good frame only primes the overlap and synthesis history and stays silent; a
        // failed one leaves the state at 1, so the next frame tries again.
        if (st.resync == 1) {
            if (ok) st.resync = 0;
        } else {
            produced = ok;
        }
    }
    // Clearing is also needed after a priming frame, whose decoded samples are already in pcm.
    if (!produced) {
        std::memset(pcm, 0, out_values * sizeof(std::int16_t));
        return Layer3Result::Silent;
    }
    return Layer3Result::Samples;
}

}  // namespace layerdec
