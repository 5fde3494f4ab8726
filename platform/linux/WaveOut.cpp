/*
 * Turns a device name into one of four wave backends and forwards open and format queries to it
 * through a table of function pointers. Both entry points go through choose(), which reads the
 * configured name when given an empty one and splits off an optional argument after the first
 * colon. The default choice tries ALSA and moves on to the null device only when ALSA reports no
 * device. No state is kept here between calls.
 */
#include "WaveOut.h"

#include "Settings.h"
#include "WaveOutQueue.h"

// The list of wave backends and the choice among them by name; see WaveOut.h
// for the names.
namespace platform {
namespace {

// The argument is empty when the name was plain "alsa"; ALSA's own "default" PCM is then used.
WaveOpen open_alsa(const std::string& pcm, const WaveFormat& format, WaveDoneCallback on_done) {
    return open_alsa_wave_device(pcm.empty() ? "default" : pcm, format, std::move(on_done));
}
WaveResult query_alsa(const std::string& pcm, const WaveFormat& format) {
    return query_alsa_format(pcm.empty() ? "default" : pcm, format);
}
WaveOpen open_null(const std::string&, const WaveFormat& format, WaveDoneCallback on_done) {
    return open_null_wave_device(format, std::move(on_done));
}
WaveOpen open_capture(const std::string&, const WaveFormat& format, WaveDoneCallback on_done) {
    return open_capture_wave_device(format, std::move(on_done));
}
WaveOpen open_record(const std::string& path, const WaveFormat& format, WaveDoneCallback on_done) {
    return open_record_wave_device(path, format, std::move(on_done));
}
// Judges the format alone and opens nothing, so a capture device already in use still answers Ok
// here although opening it gives InUse.
WaveResult query_builtin(const std::string&, const WaveFormat& format) {
    return wave_format_supported(format) ? WaveResult::Ok : WaveResult::BadFormat;
}

struct WaveBackend {
    std::string_view name;
    bool takes_argument;  // "name:argument"
    WaveOpen (*open)(const std::string& argument, const WaveFormat&, WaveDoneCallback);
    WaveResult (*query)(const std::string& argument, const WaveFormat&);
};

// Order matters: choose() takes entry 0 as the default and null_backend() takes entry 1, both by
// index.
constexpr WaveBackend kBackends[] = {
    {"alsa", true, open_alsa, query_alsa},
    {"null", false, open_null, query_builtin},
    {"capture", false, open_capture, query_builtin},
    {"record", true, open_record, query_builtin},
};

const WaveBackend& null_backend() { return kBackends[1]; }

struct Choice {
    const WaveBackend* backend = nullptr;  // null: unknown name
    std::string argument;
    bool fallback_to_null = false;  // "default": ALSA, or null when ALSA has no device
};

// The returned backend points into the static table and the argument is a copy, so a Choice stays
// valid after the local string behind `name` is gone.
Choice choose(std::string_view name) {
    // Declared outside the if because `name` becomes a view into it and is read until the function
    // returns.
    std::string configured;
    if (name.empty()) {
        configured = settings().get(Setting::WaveDevice);
        name = configured;
    }
    if (name.empty() || name == "default") return {&kBackends[0], "default", true};
    // Only the first colon separates, so "alsa:hw:0,0" gives the backend "alsa" and the argument
    // "hw:0,0". Without a colon, npos makes the head the whole name.
    const std::size_t colon = name.find(':');
    const std::string_view head = name.substr(0, colon);
    for (const WaveBackend& backend : kBackends) {
        if (backend.name != head) continue;
        if (colon == std::string_view::npos) return {&backend, {}, false};
        // An argument given to a backend that takes none ("null:x"), or a colon with nothing after
        // it ("record:"), leaves the loop and counts as an unknown name.
        if (backend.takes_argument && colon + 1 < name.size())
            return {&backend, std::string(name.substr(colon + 1)), false};
        break;
    }
    return {};
}

}  // namespace

const char* wave_result_text(WaveResult result) {
    switch (result) {
    case WaveResult::Ok: return "ok";
    case WaveResult::NoDevice: return "no sound device";
    case WaveResult::InUse: return "sound device in use";
    case WaveResult::BadFormat: return "sound format not supported";
    case WaveResult::Invalid: return "invalid sound buffer";
    case WaveResult::DeviceError: return "sound device failed";
    }
    // Reached only by a value outside the enumerators above.
    return "unknown sound result";
}

WaveOpen open_wave_device(std::string_view name, const WaveFormat& format, WaveDoneCallback on_done) {
    if (!on_done) return {nullptr, WaveResult::Invalid, "no completion callback"};
    const Choice choice = choose(name);
    if (choice.backend == nullptr)
        return {nullptr, WaveResult::NoDevice, "unknown sound device \"" + std::string(name) + "\""};
    if (!choice.fallback_to_null) return choice.backend->open(choice.argument, format, std::move(on_done));

    // The callback is copied here, not moved, because the null device needs it if this open finds
    // no device.
    WaveOpen first = choice.backend->open(choice.argument, format, on_done);
    // A device that exists but is busy or refuses the format is reported as
    // it is; only a missing one is replaced by the null device.
    if (first.result != WaveResult::NoDevice) return first;
    WaveOpen null = null_backend().open({}, format, std::move(on_done));
    // Carries ALSA's reason along, so the caller can tell that the sound goes nowhere even though
    // a device was opened.
    null.note = first.note + "; playing on the null device (no sound)";
    return null;
}

WaveResult query_wave_format(std::string_view name, const WaveFormat& format) {
    const Choice choice = choose(name);
    if (choice.backend == nullptr) return WaveResult::NoDevice;
    const WaveResult result = choice.backend->query(choice.argument, format);
    // Follows the same fallback rule as open_wave_device: with no ALSA device, the default name
    // answers for the null device, while an explicit "alsa" keeps NoDevice.
    if (result != WaveResult::NoDevice || !choice.fallback_to_null) return result;
    return null_backend().query({}, format);
}

int wave_device_count() {
    const int cards = alsa_card_count();
    // Without any card the count is still 1, matching the default name, which then opens the null
    // device.
    return cards > 0 ? cards : 1;
}

}  // namespace platform
