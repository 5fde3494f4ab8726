/*
 * Turns AC-3 files into frames of 16-bit words, edits single bits in them, and decodes them with
 * the core, the ffmpeg program or liba52 so that the outputs can be compared. The edits that
 * rewrite whole frames decode first: DecodeFrame leaves the bit positions of the frame's fields in
 * the core, the edit uses them, and FixCrcs comes last because changed bits no longer match the
 * old checksums. The decoders return interleaved samples, 16-bit from the core and floats from the
 * references, and ChannelSnr compares one channel of each.
 */
#include "Ac3TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "Ac3Tables.h"

extern "C" {
#include <a52dec/a52.h>
}

namespace chorus::test {

// An unset variable and a missing file both give "", so a test needs only one check before it
// skips.
std::string FixturePath(const std::string& name) {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    if (dir == nullptr) return "";
    std::filesystem::path p = std::filesystem::path(dir) / "ac3" / name;
    return std::filesystem::exists(p) ? p.string() : "";
}

std::vector<Frame> ReadFrames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Frame> frames;
    std::size_t pos = 0;
    // Six bytes must remain because the header byte at offset 4 is read below.
    while (pos + 6 <= bytes.size()) {
        // Without a sync word the search moves on by one byte, so leading junk is skipped and a
        // frame may start at an odd offset.
        if (bytes[pos] != 0x0B || bytes[pos + 1] != 0x77) {
            ++pos;
            continue;
        }
        int words = FrameWords(bytes[pos + 4] >> 6, bytes[pos + 4] & 0x3F);
        // An unknown size code or a frame cut off by the end of the file ends the reading; the
        // frames found so far are still returned.
        if (words == 0 || pos + 2 * static_cast<std::size_t>(words) > bytes.size()) break;
        Frame f(static_cast<std::size_t>(words));
        for (int i = 0; i < words; ++i)
            f[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>((bytes[pos + 2 * i] << 8) | bytes[pos + 2 * i + 1]);
        frames.push_back(std::move(f));
        pos += 2 * static_cast<std::size_t>(words);
    }
    return frames;
}

// Writes the high byte of each word first, the order ReadFrames expects, whatever the host's byte
// order.
void WriteFrames(const std::string& path, const std::vector<Frame>& frames) {
    std::ofstream out(path, std::ios::binary);
    for (const Frame& f : frames)
        for (std::uint16_t w : f) {
            out.put(static_cast<char>(w >> 8));
            out.put(static_cast<char>(w & 0xFF));
        }
}

std::uint32_t GetBits(const Frame& f, std::size_t pos, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        std::size_t p = pos + static_cast<std::size_t>(i);
        // Bit 18, for example, is in word 18 >> 4 = 1 at shift 15 - 2 = 13. The first bit read
        // ends up as the highest of the n.
        v = (v << 1) | ((f[p >> 4] >> (15 - (p & 15))) & 1u);
    }
    return v;
}

void SetBits(Frame& f, std::size_t pos, int n, std::uint32_t value) {
    for (int i = 0; i < n; ++i) {
        std::size_t p = pos + static_cast<std::size_t>(i);
        std::uint16_t mask = static_cast<std::uint16_t>(1u << (15 - (p & 15)));
        // The highest of the n bits goes first: value 6 with n = 3 writes 1, 1, 0. Zero bits are
        // cleared explicitly, so the old content does not matter.
        if ((value >> (n - 1 - i)) & 1u) f[p >> 4] |= mask;
        else f[p >> 4] = static_cast<std::uint16_t>(f[p >> 4] & ~mask);
    }
}

// The choice to refuse rests on usedBits alone, the count of bits in use from the frame's start,
// and a refused frame is left unchanged. The CRCs are not updated here, so FixCrcs has to follow
// before the frame is decoded.
bool InsertBits(Frame& f, std::size_t pos, int n, std::uint32_t value, std::size_t usedBits) {
    const std::size_t total = f.size() * 16;
    const std::size_t tailStart = total - 18;
    // Going from the top down reads each source bit before it is overwritten; upwards, the first n
    // bits would be repeated through the tail.
    if (usedBits + static_cast<std::size_t>(n) > tailStart) return false;
    // Move bits [pos, tailStart - n) up by n.
    for (std::size_t p = tailStart - 1; p >= pos + static_cast<std::size_t>(n); --p)
        SetBits(f, p, 1, GetBits(f, p - static_cast<std::size_t>(n), 1));
    SetBits(f, pos, n, value);
    return true;
}

std::vector<Frame> WithoutDither(std::vector<Frame> frames) {
    Ac3Core core;
    Ac3Params params;
    std::vector<std::int16_t> pcm(kSamplesPerFrame * 6);
    for (Frame& f : frames) {
        // A frame that does not decode has no usable positions and is passed on unedited.
        if (core.DecodeFrame(f.data(), f.size(), pcm.data(), params) != Ac3Status::Ok) continue;
        const int nfch = core.header().nfchans;
        // A block opens with one block-switch bit per channel and then one dither bit per channel,
        // so the dither flags start nfchans bits in.
        for (int b = 0; b < 6; ++b) SetBits(f, core.positions().blockStart[b] + static_cast<std::size_t>(nfch), nfch, 0);
        FixCrcs(f);
    }
    return frames;
}


namespace {
// A bit string assembled from pieces of a frame.
struct BitWriter {
    std::vector<bool> bits;
    void Copy(const Frame& f, std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to; ++p) bits.push_back(GetBits(f, p, 1) != 0);
    }
    void Put(int n, std::uint32_t v) {
        for (int i = n - 1; i >= 0; --i) bits.push_back(((v >> i) & 1u) != 0);
    }
};
}  // namespace

// Builds the new bit string aside and writes it back only after the last check, so a false return
// leaves the frame as it was. The header grows by 6 bits (8 added, 2 of dsurmod dropped), while
// each block gains one bit and loses 1 + rematFlags, so the whole grows by 6 minus the sum of
// rematFlags.
bool ToDualMono(Frame& f) {
    Ac3Core core;
    std::vector<std::int16_t> pcm(kSamplesPerFrame * 6);
    if (core.DecodeFrame(f.data(), f.size(), pcm.data(), Ac3Params{}) != Ac3Status::Ok) return false;
    const Ac3FieldPositions& pos = core.positions();
    if (core.header().acmod != 2) return false;
    const int dialnorm = core.header().dialnorm[0];
    BitWriter w;
    w.Copy(f, 0, pos.acmod);
    w.Put(3, 0);                              // acmod 1+1
    w.Copy(f, pos.acmod + 3, pos.dsurmod);    // (nothing between them for 2/0)
    w.Copy(f, pos.dsurmod + 2, pos.programmeEnd);
    w.Put(5, static_cast<std::uint32_t>(dialnorm));  // dialnorm2
    w.Put(3, 0);                              // compr2e, langcod2e, audprodi2e
    w.Copy(f, pos.programmeEnd, pos.blockStart[0]);
    for (int b = 0; b < 6; ++b) {
        const std::size_t start = pos.blockStart[b];
        const std::size_t dynrnge = start + 4;  // after blksw and dithflag of two channels
        if (GetBits(f, start + 5, 1) && GetBits(f, start + 6 + (GetBits(f, dynrnge, 1) ? 8 : 0), 1)) return false;
        const std::size_t afterDynrng = dynrnge + 1 + (GetBits(f, dynrnge, 1) ? 8 : 0);
        w.Copy(f, start, afterDynrng);
        w.Put(1, 0);  // dynrng2e
        w.Copy(f, afterDynrng, pos.rematstr[b]);
        const std::size_t afterRemat = pos.rematstr[b] + 1 + static_cast<std::size_t>(pos.rematFlags[b]);
        // The last block has no successor, so its copy stops at the end of the audio data.
        w.Copy(f, afterRemat, b < 5 ? pos.blockStart[b + 1] : pos.audioEnd);
    }
    const std::size_t total = f.size() * 16;
    if (w.bits.size() > total - 18) return false;
    // Zeros fill the gap up to the last 18 bits, which keep their place at the frame's end;
    // auxiliary data that stood there is not carried over.
    w.bits.resize(total - 18, false);
    w.Copy(f, total - 18, total);
    for (std::size_t p = 0; p < total; ++p) SetBits(f, p, 1, w.bits[p] ? 1u : 0u);
    FixCrcs(f);
    return true;
}

Decoded DecodeCore(const std::vector<Frame>& frames, const Ac3Params& params) {
    auto core = std::make_unique<Ac3Core>();
    Decoded d;
    d.channels = (params.outputMode < 8 ? kOutputChannels[params.outputMode] : 0) + (params.lfe ? 1 : 0);
    std::vector<std::int16_t> block(static_cast<std::size_t>(kSamplesPerFrame * d.channels));
    for (const Frame& f : frames) {
        // A failed frame still adds a full block of samples, which keeps later frames at their
        // place in time when compared with a reference.
        std::fill(block.begin(), block.end(), 0);
        if (core->DecodeFrame(f.data(), f.size(), block.data(), params) != Ac3Status::Ok) ++d.failures;
        d.pcm.insert(d.pcm.end(), block.begin(), block.end());
    }
    return d;
}

std::vector<float> DecodeFfmpeg(const std::string& path, const std::string& decoder, int channels) {
    std::string cmd = "ffmpeg -nostdin -loglevel error -c:a " + decoder + " -i '" + path + "' -f f32le -";
    (void)channels;  // the stream's own layout: -ac would remix to a default one
    std::vector<float> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    float buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, sizeof(float), 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
    // A non-zero exit discards what was already read, so a partial decode is not mistaken for a
    // short stream.
    if (pclose(p) != 0) out.clear();
    return out;
}

// Frames that liba52 refuses add no samples, unlike in DecodeCore. The channel count comes from
// the last accepted frame and is 0 when there was none.
std::vector<float> DecodeLiba52(const std::vector<Frame>& frames, int flags, int& channels, bool dynrng) {
    std::vector<float> out;
    a52_state_t* state = a52_init(0);
    std::vector<std::uint8_t> bytes;
    channels = 0;
    for (const Frame& f : frames) {
        bytes.resize(f.size() * 2);
        for (std::size_t i = 0; i < f.size(); ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(f[i] >> 8);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(f[i] & 0xFF);
        }
        int fl = 0, rate = 0, bitrate = 0;
        if (a52_syncinfo(bytes.data(), &fl, &rate, &bitrate) == 0) continue;
        // a52_frame overwrites the flags with the mode it really produces, so each frame starts
        // from a fresh copy of the request.
        int outFlags = flags;
        sample_t level = 1.0f;
        if (a52_frame(state, bytes.data(), &outFlags, &level, 0.0f) != 0) continue;
        // A null callback turns compression off, and it has to come after a52_frame, which sets it
        // up for the frame.
        if (!dynrng) a52_dynrng(state, nullptr, nullptr);
        static constexpr int kChans[11] = {2, 1, 2, 3, 3, 4, 4, 5, 1, 1, 2};
        channels = kChans[outFlags & A52_CHANNEL_MASK] + ((outFlags & A52_LFE) ? 1 : 0);
        for (int b = 0; b < 6; ++b) {
            if (a52_block(state) != 0) break;
            const sample_t* s = a52_samples(state);
            // liba52 gives 256 samples of one channel after another; this interleaves them.
            for (int n = 0; n < 256; ++n)
                for (int c = 0; c < channels; ++c) out.push_back(s[c * 256 + n]);
        }
    }
    a52_free(state);
    return out;
}

double ChannelSnr(const std::vector<float>& ref, int refChannels, int refIndex, const std::vector<std::int16_t>& ours,
                  int ourChannels, int ourIndex, double refGain) {
    std::size_t frames = std::min(ref.size() / static_cast<std::size_t>(refChannels),
                                  ours.size() / static_cast<std::size_t>(ourChannels));
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // The reference is scaled to 16-bit units and clipped to their range, so loud passages
        // that our output must clip do not count as noise.
        double r = std::clamp(static_cast<double>(ref[i * refChannels + refIndex]) * refGain * 32768.0, -32768.0,
                              32767.0);
        double o = ours[i * ourChannels + ourIndex];
        signal += r * r;
        noise += (r - o) * (r - o);
    }
    // An empty or silent reference gives -1000, which fails a minimum-SNR check, and an exact
    // match gives 200 in place of a division by zero. A steady level of 16384 with an error of 16
    // gives about 60.2 dB.
    if (frames == 0 || signal == 0) return -1000;
    if (noise == 0) return 200;
    return 10.0 * std::log10(signal / noise);
}

}  // namespace chorus::test
