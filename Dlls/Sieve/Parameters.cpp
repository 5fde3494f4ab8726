// SP_SetParameter and SP_GetParameter. A setting is stored under the parse
// lock (the parse and SP_Reset read and write the same fields); the call
// into a running sink follows with the lock let go. A value stored while
// its sink is not running waits for the sink's opener (kept:: bits).
#include <algorithm>
#include <cstring>
#include <mutex>

#include "SieveState.h"

namespace sieve {

namespace {

// Nothing is stored here: if the video sink is not running, the value is dropped and no kept bit
// is set. Settings that must survive until the sink opens go through keep() instead.
void set_video_property(std::int32_t code, const void* value) {
    State& s = *g_sieve;
    if (sink_runs(s.video_sink)) s.vm->SetProperty(code, value);
}

// The sink gets the address of this function's own copy, so the pointer is good only for the
// length of the SetParam call.
void set_audio_param(std::int32_t id, std::int32_t value) {
    State& s = *g_sieve;
    if (sink_runs(s.audio_sink)) s.audio->SetParam(id, &value);
}

// Stores a kept value of a sink under the parse lock: true when the sink
// runs and the caller sends it, else it waits for the sink's opener.
template <class Store>
bool keep(std::atomic<std::int32_t>& sink, std::uint32_t bit, Store store) {
    // The store, the sink test and the kept bit share one hold of the parse lock, so code that
    // takes the same lock sees the new value and its bit together. The caller makes its sink call
    // after the return, when the guard has let go.
    State& s = *g_sieve;
    std::scoped_lock guard(s.parse_mutex);
    store();
    if (sink_runs(sink)) return true;
    s.kept_waiting |= bit;
    return false;
}

template <class Store>
void under_parse_lock(Store store) {
    std::scoped_lock guard(g_sieve->parse_mutex);
    store();
}

// The exchange hands back the previous speed in one atomic step, which the audio branch below
// needs to tell a real return to normal speed from a repeated request. The new speed is stored
// even when neither sink runs.
void set_speed(std::int32_t speed) {
    State& s = *g_sieve;
    std::int32_t old = s.speed.exchange(speed);
    under_parse_lock([&] { s.scan.mirror_base = 0; });
    set_video_property(VmProperty::Speed, &speed);
    if (!sink_runs(s.audio_sink)) return;
    if (speed == kNormalSpeed) {
        s.last_audio_clock = 0;
        // Play is called only on a change back to normal speed, with audio data already seen and
        // playback running. Setting normal speed twice clears the clock again but does not call
        // Play a second time.
        if (old != kNormalSpeed && s.audio_data_came && s.play_state == kRunning) s.audio->Play();
    } else {
        // Any speed other than normal resets the audio sink, including a change from one such
        // speed to another.
        s.audio->Reset();
    }
}

}  // namespace

void sp_set_parameter(std::int32_t type, const void* value) {
    if (!g_sieve) return;
    State& s = *g_sieve;
    const auto* v = static_cast<const std::int32_t*>(value);
    // These three types may come with a null value because their cases never read it. Every other
    // type is ignored on null, so the cases below can dereference v without a test.
    if (!value && type != param::ClearOverlay && type != param::SuppressSubpic && type != param::RiffInput) return;
    switch (type) {
    case param::NotifyWindow: {
        // A window named after the start: the video decoder, open since
        // then, sends to it from now on.
        auto* window = static_cast<platform::MessageTarget*>(const_cast<void*>(value));
        if (keep(s.video_sink, kept::NotifyWindow, [&] { s.notify = window; }))
            s.vm->SetProperty(VmProperty::NotifyWindow, window);
        break;
    }
    case param::DisplayMode: {
        // Copies two 32-bit values out of the caller's buffer first, so that the stored mode and
        // the one sent after the lock is released are the same.
        std::array<std::int32_t, 2> mode{};
        std::memcpy(mode.data(), v, sizeof mode);
        if (keep(s.video_sink, kept::DisplayMode, [&] {
                s.display_mode = mode;
                s.display_mode_set = true;
            }))
            s.vm->SetProperty(VmProperty::DisplayMode, mode.data());
        break;
    }
    case param::VideoStandard: set_video_property(VmProperty::VideoStandard, v); break;
    case param::StereoMode:
        if (keep(s.audio_sink, kept::StereoMode, [&] { s.stereo_mode = v[0]; })) set_audio_param(AudioParam::Ac3StereoMode, v[0]);
        break;
    case param::AudioSelect:
        // v[0] is not read: the kind and number are the second and third values, so the caller
        // must pass at least three.
        if (keep(s.audio_sink, kept::AudioSelect, [&] {
                s.audio_kind = v[1];
                s.audio_number = v[2];
            })) {
            set_audio_param(AudioParam::StreamType, v[1]);
            set_audio_param(AudioParam::StreamNumber, v[2]);
        }
        break;
    case param::SubpicSelect:
        // Only the fields change here; no sink is called and no kept bit is set, unlike
        // SubpicSelectEx.
        under_parse_lock([&] {
            s.subpic_display = v[1];
            s.subpic_stream = v[2];
        });
        break;
    case param::Palette: {
        std::array<std::uint8_t, 64> palette{};
        std::memcpy(palette.data(), value, palette.size());
        if (keep(s.video_sink, kept::Palette, [&] { s.palette = palette; })) s.vm->SetProperty(VmProperty::Palette, palette.data());
        break;
    }
    case param::Highlight: {
        std::array<std::uint8_t, 36> highlight{};
        std::memcpy(highlight.data(), value, highlight.size());
        if (keep(s.video_sink, kept::Highlight, [&] { s.highlight = highlight; })) s.vm->SetProperty(VmProperty::Highlight, highlight.data());
        break;
    }
    case param::Speed: set_speed(v[0]); break;
    case param::ClearOverlay: set_video_property(VmProperty::ClearOverlay, nullptr); break;
    case param::SuppressSubpic: under_parse_lock([&] { s.suppress_switch = true; }); break;
    case param::DisplayNotify:
        if (keep(s.video_sink, kept::DisplayNotify, [&] {
                s.display_notify = v[0];
                s.display_notify_set = true;
            }))
            s.vm->SetProperty(VmProperty::DisplayNotify, v);
        break;
    case param::ScreenMode: set_video_property(VmProperty::Reserved8, v); break;
    case param::ColourAdjust:
        if (keep(s.video_sink, kept::ColourAdjust, [&] {
                s.colour_adjust = v[0];
                s.colour_adjust_set = true;
            }))
            s.vm->SetProperty(VmProperty::ColourAdjust, v);
        break;
    case param::FrameDisplayMode:
        if (keep(s.video_sink, kept::FrameDisplayMode, [&] { s.frame_display_mode = v[0]; })) s.vm->SetProperty(VmProperty::FrameDisplayMode, v);
        break;
    // The double remainder keeps the result in 0 to 2 for negative input too: 4 gives 1 and id
    // 0xE1, while -1 gives -1, then 2, and id 0xE2.
    case param::VideoStream: under_parse_lock([&] { s.video_id = 0xE0 + ((v[0] % 3 + 3) % 3); }); break;
    case param::RiffInput: under_parse_lock([&] { s.riff_switch = true; }); break;
    case param::BaseSeconds:
        s.base_seconds = v[0];
        set_audio_param(AudioParam::ReopenCodec, 0);
        break;
    // Only the low byte of the second value is kept, so 0x1BD is stored as 0xBD.
    case param::CaptionStream: under_parse_lock([&] { s.caption_stream = v[1] & 0xFF; }); break;
    case param::SubpicSelectEx: {
        // Filled inside the store, under the lock, so the three numbers sent belong together. The
        // display number comes from an earlier SubpicSelect and the caption stream from
        // CaptionStream, not from this call.
        std::int32_t select[3] = {};
        if (keep(s.subpic_sink, kept::SubpicSelect, [&] {
                s.subpic_stream = v[1];
                s.subpic_suppressed = v[2] != 0;
                select[0] = s.subpic_display;
                select[1] = s.subpic_stream;
                select[2] = s.caption_stream;
            }))
            s.vm->SetProperty(VmProperty::SubpicSelect, select);
        break;
    }
    case param::DestRect: set_video_property(VmProperty::DestRect, value); break;
    case param::KeepSubpicOnStop: s.keep_subpic_on_stop = v[0] != 0; break;
    case param::PlayedTo: s.played_to = v[0]; break;
    case param::AudioTrim: {
        // Negative trims become 0 before they are stored or sent: -5 and 300 give 0 and 300.
        const std::array<std::int32_t, 2> trim{std::max(v[0], 0), std::max(v[1], 0)};
        if (keep(s.audio_sink, kept::AudioTrim, [&] { s.audio_trim = trim; })) {
            set_audio_param(AudioParam::TrimEnd, trim[1]);
            set_audio_param(AudioParam::TrimStart, trim[0]);
        }
        break;
    }
    case param::Ac3Downmix:
        under_parse_lock([&] { s.downmix = v[0]; });
        set_audio_param(AudioParam::Ac3StereoDownmix, v[0]);
        break;
    default: break;
    }
}

// Reading PendingError also clears what it returns, video before audio. With both pending, the
// first call gives the video error, the second the audio error and the third 0. An unknown type
// leaves *out untouched, so callers should set it beforehand.
void sp_get_parameter(std::int32_t type, std::int32_t* out) {
    if (!g_sieve || !out) return;
    State& s = *g_sieve;
    if (type == param::PendingError) {
        ResultCode e = s.video_error.exchange(0);
        if (e == 0) e = s.audio_error.exchange(0);
        *out = static_cast<std::int32_t>(e);
    } else if (type == param::ScanVerdict) {
        *out = s.scan.picture_state;
    } else if (type == param::AudioPlayed) {
        *out = s.audio_played ? 1 : 0;
    }
}

}  // namespace sieve
