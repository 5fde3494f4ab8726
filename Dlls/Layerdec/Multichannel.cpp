// The backward-compatible multichannel extension of ISO/IEC 13818-3 carried
// after the audio data of Layer I and II frames: header, composite status,
// allocation and scale factor selection under their CRC, then samples,
// dynamic crosstalk, prediction, dematrixing and denormalisation. The
// result replaces the stored channels L, R (and fills 2-4 with C, S or Ls,
// Rs in decoding order) for the downmix.
#include <algorithm>

#include "Layer12.h"
#include "Layer2Samples.h"

namespace layerdec {
namespace {

// Subband groups of the composite status fields.
constexpr int kGroupStart[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 32};
constexpr int group_of(int sb) {
    int g = 0;
    while (g < 11 && kGroupStart[g + 1] <= sb) ++g;
    return g;
}

// Logical channels carried in the transmission channels T2-T4.
enum Carried { kL, kR, kC, kLs, kRs, kS, kNone };

struct McConfig {
    int channels;        // multichannel channels (T2 ...)
    int tc_bits;         // tc_allocation width
    int dyn_bits;        // dyn_cross_mode width
    int configuration;   // output coding 0-7
    Carried layout[3];   // what T2-T4 carry with tc_allocation 0
};

McConfig config_of(int centre, int surround, int base_channels) {
    const bool c = centre != 0;
    switch (surround) {
        case 0: return c ? McConfig{1, 2, 1, 3, {kC, kNone, kNone}} : McConfig{0, 0, 0, base_channels, {kNone, kNone, kNone}};
        case 1: return c ? McConfig{2, 3, 3, 5, {kC, kS, kNone}} : McConfig{1, 2, 1, 4, {kS, kNone, kNone}};
        case 2: return c ? McConfig{3, 3, 4, 7, {kC, kLs, kRs}} : McConfig{2, 2, 3, 6, {kLs, kRs, kNone}};
        default: return c ? McConfig{3, 2, 1, 7, {kC, kLs, kRs}} : McConfig{2, 0, 0, 6, {kLs, kRs, kNone}};
    }
}

// Predictor counts by dyn_cross_mode, per configuration.
int predictor_count(const McConfig& cfg, int mode) {
    static constexpr int k32[15] = {6, 4, 4, 4, 2, 2, 2, 0, 2, 2, 2, 0, 0, 0, 0};
    static constexpr int k31[5] = {4, 2, 2, 0, 0};
    static constexpr int k30[2] = {2, 0};
    if (cfg.dyn_bits == 4) return mode < 15 ? k32[mode] : 0;
    if (cfg.dyn_bits == 3) return mode < 5 ? k31[mode] : 0;
    if (cfg.dyn_bits == 1) return k30[mode & 1];
    return 2 * cfg.channels;
}

// Dynamic crosstalk rows: for each of T2-T4, -1 when transmitted, 0/1 when
// reproduced from T0/T1 (the compatible stereo), 2-4 when copied from that
// transmission channel.
struct CrossRow {
    int source[3];
};

constexpr int kBase = 100;  // placeholder resolved per channel: T0 or T1 by side

CrossRow cross_row(const McConfig& cfg, int mode) {
    static constexpr CrossRow k32[15] = {
        {{-1, -1, -1}}, {{-1, -1, kBase}}, {{-1, kBase, -1}}, {{kBase, -1, -1}}, {{-1, kBase, kBase}},
        {{kBase, -1, kBase}}, {{kBase, kBase, -1}}, {{kBase, kBase, kBase}}, {{-1, -1, 3}}, {{-1, 2, -1}},
        {{-1, -1, 2}}, {{-1, 2, kBase}}, {{-1, kBase, 2}}, {{kBase, -1, 3}}, {{-1, 2, 2}},
    };
    static constexpr CrossRow k2[5] = {{{-1, -1, -1}}, {{-1, kBase, -1}}, {{kBase, -1, -1}}, {{kBase, kBase, -1}}, {{-1, 2, -1}}};
    static constexpr CrossRow k1[2] = {{{-1, -1, -1}}, {{kBase, -1, -1}}};
    if (cfg.dyn_bits == 4) return mode < 15 ? k32[mode] : k32[0];
    if (cfg.dyn_bits == 3) return mode < 5 ? k2[mode] : k2[0];
    if (cfg.dyn_bits == 1) return k1[mode & 1];
    return k1[0];
}

// What T2-T4 carry under a tc_allocation value.
void carried_by(const McConfig& cfg, int tc, Carried* out) {
    for (int i = 0; i < 3; ++i) out[i] = cfg.layout[i];
    if (tc == 0 || cfg.tc_bits == 0) return;
    switch (cfg.channels) {
        case 1:  // 3/0 or 2/1: T2 carries L or R instead
            if (tc == 1) out[0] = kL;
            else if (tc == 2) out[0] = kR;
            break;
        case 2:
            if (cfg.configuration == 6) {  // 2/2
                static constexpr Carried k[4][2] = {{kLs, kRs}, {kL, kRs}, {kLs, kR}, {kL, kR}};
                out[0] = k[tc & 3][0], out[1] = k[tc & 3][1];
            } else {  // 3/1
                static constexpr Carried k[8][2] = {{kC, kS}, {kL, kS}, {kR, kS}, {kC, kL}, {kC, kR}, {kL, kR}, {kR, kL}, {kL, kS}};
                out[0] = k[tc & 7][0], out[1] = k[tc & 7][1];
            }
            break;
        default: {  // 3/2
            static constexpr Carried k[8][3] = {{kC, kLs, kRs}, {kL, kLs, kRs}, {kR, kLs, kRs}, {kC, kL, kRs},
                                                {kC, kLs, kR}, {kC, kL, kR}, {kL, kLs, kR}, {kR, kL, kRs}};
            out[0] = k[tc & 7][0], out[1] = k[tc & 7][1], out[2] = k[tc & 7][2];
            break;
        }
    }
}

// Which compatible channel (T0 or T1) reproduces a channel that is not sent.
int base_side(Carried c, int dyn_lr) {
    switch (c) {
        case kL: case kLs: return 0;
        case kR: case kRs: return 1;
        default: return dyn_lr;
    }
}

struct Denorm {
    double lr, centre, surround;
};

// Recovers the five logical channels of one sample from T0, T1 and the
// carried channels, in the weighted (normalised) domain.
void dematrix(const Carried* carried, int count, const double* t, bool has_centre, bool single_surround,
              bool minus_left_surround, double* out /* L R C Ls Rs(S) */) {
    bool known[5] = {};
    double v[5] = {};
    for (int i = 0; i < count; ++i) {
        // Output slots: L 0, R 1, C 2, Ls or S 3, Rs 4.
        static constexpr int kSlot[7] = {0, 1, 2, 3, 4, 3, -1};  // by Carried
        const int slot = kSlot[carried[i]];
        if (slot < 0) continue;
        v[slot] = t[2 + i];
        known[slot] = true;
    }
    if (!has_centre) known[2] = true, v[2] = 0;
    if (single_surround) {
        // One surround S: left gets -S (procedure 2) or +S, right +S.
        known[4] = true;
    }
    auto left_s = [&] { return single_surround ? (minus_left_surround ? -v[3] : v[3]) : v[3]; };
    auto right_s = [&] { return single_surround ? v[3] : v[4]; };
    for (int pass = 0; pass < 3; ++pass) {
        if (!known[0] && known[2] && known[3]) v[0] = t[0] - v[2] - left_s(), known[0] = true;
        if (!known[1] && known[2] && (single_surround ? known[3] : known[4])) v[1] = t[1] - v[2] - right_s(), known[1] = true;
        if (!known[2] && known[0] && known[3]) v[2] = t[0] - v[0] - left_s(), known[2] = true;
        if (!known[2] && known[1] && (single_surround ? known[3] : known[4])) v[2] = t[1] - v[1] - right_s(), known[2] = true;
        if (!known[3] && known[0] && known[2]) {
            const double s = t[0] - v[0] - v[2];
            v[3] = single_surround && minus_left_surround ? -s : s;
            known[3] = true;
        }
        if (!known[3] && single_surround && known[1] && known[2]) v[3] = t[1] - v[1] - v[2], known[3] = true;
        if (!single_surround && !known[4] && known[1] && known[2]) v[4] = t[1] - v[1] - v[2], known[4] = true;
    }
    for (int i = 0; i < 5; ++i) out[i] = known[i] ? v[i] : 0.0;
}

}  // namespace

McResult decode_multichannel(ChainedReader& r, const Layer12Header& hd, Layer12State& st,
                             const int (*base_alloc)[32]) {
    const McResult none{hd.channels == 1 ? 1 : 2, false};
    if (hd.channels != 2) return none;
    r.reset_crc();
    r.set_crc(true);
    const int ext = static_cast<int>(r.read(1));
    int n_ad_bytes = st.n_ad_bytes_word == hd.word ? st.last_n_ad_bytes : 0;
    if (ext) n_ad_bytes = static_cast<int>(r.read(8));
    st.last_n_ad_bytes = n_ad_bytes;
    st.n_ad_bytes_word = hd.word;
    const int centre = static_cast<int>(r.read(2));
    const int surround = static_cast<int>(r.read(2));
    const int lfe = static_cast<int>(r.read(1));
    r.read(1);  // audio_mix
    const int procedure = static_cast<int>(r.read(2));
    r.read(3);  // no_of_multi_lingual_ch
    r.read(4);  // multi_lingual_fs, multi_lingual_layer, copyright identification bits
    r.set_crc(false);
    const std::uint32_t crc_check = r.read(16);
    r.set_crc(true);

    const McConfig cfg = config_of(centre, surround, 2);
    const int tc_sbgr_select = static_cast<int>(r.read(1));
    const int dyn_cross_on = static_cast<int>(r.read(1));
    const int prediction_on = static_cast<int>(r.read(1));
    int tc[12] = {};
    if (tc_sbgr_select) {
        const int v = static_cast<int>(r.read(cfg.tc_bits));
        for (int& x : tc) x = v;
    } else {
        for (int& x : tc) x = static_cast<int>(r.read(cfg.tc_bits));
    }
    int dyn_lr = 0, dyn_mode[12] = {}, second_stereo[12] = {};
    if (dyn_cross_on) {
        dyn_lr = static_cast<int>(r.read(1));
        for (int g = 0; g < 12; ++g) {
            dyn_mode[g] = static_cast<int>(r.read(cfg.dyn_bits));
            if (surround == 3) second_stereo[g] = static_cast<int>(r.read(1));
        }
    }
    int predicted[8] = {}, predsi[8][6] = {};
    if (prediction_on) {
        for (int g = 0; g < 8; ++g) {
            predicted[g] = static_cast<int>(r.read(1));
            if (predicted[g])
                for (int px = 0; px < std::min(predictor_count(cfg, dyn_mode[g]), 6); ++px)
                    predsi[g][px] = static_cast<int>(r.read(2));
        }
    }
    const int lfe_alloc = lfe ? static_cast<int>(r.read(4)) : 0;

    const int table_index = hd.sample_rate == 48000 ? 0 : 1;
    const AllocTable& table = layer2_alloc_table(table_index);
    const int msblimit = table.sblimit;
    AllocationInfo& info = st.info;
    int source[3][32];  // -1 transmitted, 0/1 from T0/T1, 2-4 from that channel
    for (int sb = 0; sb < 32; ++sb) {
        for (int i = 0; i < 3; ++i) {
            info.alloc[2 + i][sb] = 0;
            info.scfsi[2 + i][sb] = 0;
            info.scf[2 + i][sb][0] = info.scf[2 + i][sb][1] = info.scf[2 + i][sb][2] = 63;
            source[i][sb] = -1;
        }
    }
    for (int sb = 0; sb < msblimit; ++sb) {
        const int g = group_of(sb);
        Carried carried[3];
        carried_by(cfg, tc[g], carried);
        const CrossRow row = cross_row(cfg, dyn_cross_on ? dyn_mode[g] : 0);
        for (int i = 0; i < cfg.channels; ++i) {
            const int t = 2 + i;
            if (centre == 3 && carried[i] == kC && sb >= 12) continue;  // phantom centre: nothing above 11
            int src = dyn_cross_on ? row.source[i] : -1;
            if (surround == 3 && dyn_cross_on && second_stereo[g] && i == cfg.channels - 1) src = t - 1;
            if (src == kBase) src = base_side(carried[i], dyn_lr);
            source[i][sb] = src;
            if (src < 0)
                info.alloc[t][sb] = static_cast<int>(r.read(table.nbal[sb]));
            else
                info.alloc[t][sb] = src < 2 ? (sb < 32 ? base_alloc[src][sb] : 0) : info.alloc[src][sb];
        }
    }
    for (int sb = 0; sb < msblimit; ++sb)
        for (int i = 0; i < cfg.channels; ++i)
            if (info.alloc[2 + i][sb]) info.scfsi[2 + i][sb] = static_cast<int>(r.read(2));
    r.set_crc(false);
    if (r.crc() != crc_check) return none;
    // The data continue in an extension stream that is not available here.
    if (ext) return none;
    st.samples.clear(2, 3);

    // Scale factors, predictor coefficients, LFE scale factor.
    for (int sb = 0; sb < msblimit; ++sb)
        for (int i = 0; i < cfg.channels; ++i) {
            const int t = 2 + i;
            if (!info.alloc[t][sb]) continue;
            int* s = info.scf[t][sb];
            switch (info.scfsi[t][sb]) {
                case 0: for (int k = 0; k < 3; ++k) s[k] = static_cast<int>(r.read(6)); break;
                case 1: s[0] = s[1] = static_cast<int>(r.read(6)); s[2] = static_cast<int>(r.read(6)); break;
                case 2: s[0] = s[1] = s[2] = static_cast<int>(r.read(6)); break;
                default: s[0] = static_cast<int>(r.read(6)); s[1] = s[2] = static_cast<int>(r.read(6)); break;
            }
        }
    int delay[8][6] = {}, coef[8][6][3] = {};
    if (prediction_on)
        for (int g = 0; g < 8; ++g)
            if (predicted[g])
                for (int px = 0; px < std::min(predictor_count(cfg, dyn_mode[g]), 6); ++px)
                    if (predsi[g][px]) {
                        delay[g][px] = static_cast<int>(r.read(3));
                        for (int k = 0; k < predsi[g][px]; ++k) coef[g][px][k] = static_cast<int>(r.read(8));
                    }
    if (lfe && lfe_alloc) r.read(6);

    // Samples: the LFE sample of each granule is read and dropped.
    const Layer12Tables& tab = layer12_tables();
    SampleStore& store = st.samples;
    for (int gr = 0; gr < 12; ++gr) {
        if (lfe && lfe_alloc) r.read(lfe_alloc + 1);
        const int part = gr / 4;
        for (int sb = 0; sb < msblimit; ++sb)
            for (int i = 0; i < cfg.channels; ++i) {
                if (source[i][sb] >= 0) continue;
                const int t = 2 + i;
                const int scf[1] = {info.scf[t][sb][part]};
                float* const triple[1] = {&store.at(gr * 3, t, sb)};
                read_granule_triple(r, tab, table.classes[sb][info.alloc[t][sb]], scf, 1, triple);
            }
    }
    // Dynamic crosstalk: a channel not sent takes its source's samples at
    // its own scale factors. A source without a scale factor (index 63)
    // holds only zeros, and so does the copy.
    for (int sb = 0; sb < msblimit; ++sb)
        for (int i = 0; i < cfg.channels; ++i) {
            const int src = source[i][sb];
            if (src < 0) continue;
            const int t = 2 + i;
            for (int slot = 0; slot < 36; ++slot) {
                const int part = slot / 12;
                const int from_scf = src < 2 ? (src == 0 || src == 1 ? info.scf[src][sb][part] : 63) : info.scf[src][sb][part];
                const double from = tab.scale[from_scf];
                store.at(slot, t, sb) = static_cast<float>(
                    from == 0 ? 0 : store.at(slot, src, sb) / from * tab.scale[info.scf[t][sb][part]]);
            }
        }
    // Prediction from the compatible channels: predictor px serves
    // transmitted channel px / 2 from T0 (even px) or T1 (odd px).
    if (prediction_on) {
        for (int sb = 0; sb < std::min(msblimit, 8); ++sb) {
            const int g = group_of(sb);
            if (!predicted[g]) continue;
            int sent_index = 0;
            for (int i = 0; i < cfg.channels; ++i) {
                if (source[i][sb] >= 0) continue;
                for (int side = 0; side < 2; ++side) {
                    const int px = 2 * sent_index + side;
                    if (px >= 6 || !predsi[g][px]) continue;
                    for (int slot = 35; slot >= 0; --slot) {
                        double add = 0;
                        for (int k = 0; k < predsi[g][px]; ++k) {
                            const int from = slot - delay[g][px] - k;
                            if (from >= 0) add += (coef[g][px][k] - 127) * store.at(from, side, sb) / 32.0;
                        }
                        store.at(slot, 2 + i, sb) = static_cast<float>(store.at(slot, 2 + i, sb) + add);
                    }
                }
                ++sent_index;
            }
        }
    }

    // Dematrixing and denormalisation, per subband by its group's allocation.
    static constexpr Denorm kDenorm[4] = {{2.414213562373095, 3.414213562373095, 3.414213562373095},
                                          {2.2071067811865475, 3.1213203435596424845, 4.414213562373095},
                                          {2.414213562373095, 3.414213562373095, 3.414213562373095},
                                          {1, 1, 1}};
    const bool has_centre = centre != 0;
    const bool single = surround == 1;
    const bool second = surround == 3;
    const Denorm d = kDenorm[procedure];
    for (int sb = 0; sb < 32; ++sb) {
        Carried carried[3];
        carried_by(cfg, sb < msblimit ? tc[group_of(sb)] : 0, carried);
        for (int slot = 0; slot < 36; ++slot) {
            auto s = [&](int ch) -> float& { return store.at(slot, ch, sb); };
            double t[5] = {s(0), s(1), s(2), s(3), s(4)};
            double out[5];
            if (second) {
                // Main programme L, C, R; the second programme is left out.
                const double c = has_centre ? t[2] : 0;
                const bool matrixed = procedure != 3;
                s(0) = matrixed ? t[0] - c : t[0];
                s(1) = matrixed ? t[1] - c : t[1];
                s(2) = matrixed ? c * d.centre : c;
                s(3) = s(4) = 0;
                continue;
            }
            if (procedure == 3) continue;  // no matrixing: T0-T4 already are the channels
            dematrix(carried, cfg.channels, t, has_centre, single, procedure == 2, out);
            // Back into decoding order: L, R, then C, then S or Ls, Rs.
            int k = 2;
            s(0) = out[0] * d.lr;
            s(1) = out[1] * d.lr;
            if (has_centre) s(k++) = out[2] * d.centre;
            if (single) s(k++) = out[3] * d.surround;
            if (surround == 2) s(k++) = out[3] * d.surround, s(k++) = out[4] * d.surround;
            for (; k < 5; ++k) s(k) = 0;
        }
    }
    // A second stereo programme is not mixed into the main one.
    const int configuration = second ? (has_centre ? 3 : 2) : cfg.configuration;
    return {configuration, true};
}

}  // namespace layerdec
