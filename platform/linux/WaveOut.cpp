#include "WaveOut.h"

#include <cstdlib>

#include "WaveOutQueue.h"

// Choosing a backend by name; see WaveOut.h for the names.
namespace platform {
namespace {

enum class Backend { DefaultWithFallback, Alsa, Null, Capture, Unknown };

struct Choice {
    Backend backend;
    std::string alsa_pcm;  // for Alsa and DefaultWithFallback
};

Choice choose(std::string_view name) {
    if (name.empty()) {
        const char* env = std::getenv("ORVEX_WAVE_DEVICE");
        if (env != nullptr && *env != '\0') name = env;
    }
    if (name.empty() || name == "default") return {Backend::DefaultWithFallback, "default"};
    if (name == "null") return {Backend::Null, {}};
    if (name == "capture") return {Backend::Capture, {}};
    if (name == "alsa") return {Backend::Alsa, "default"};
    constexpr std::string_view kAlsaPrefix = "alsa:";
    if (name.substr(0, kAlsaPrefix.size()) == kAlsaPrefix && name.size() > kAlsaPrefix.size())
        return {Backend::Alsa, std::string(name.substr(kAlsaPrefix.size()))};
    return {Backend::Unknown, {}};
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
    return "unknown sound result";
}

WaveOpen open_wave_device(std::string_view name, const WaveFormat& format, WaveDoneCallback on_done) {
    if (!on_done) return {nullptr, WaveResult::Invalid, "no completion callback"};
    const Choice choice = choose(name);
    switch (choice.backend) {
    case Backend::Null: return open_null_wave_device(format, std::move(on_done));
    case Backend::Capture: return open_capture_wave_device(format, std::move(on_done));
    case Backend::Alsa: return open_alsa_wave_device(choice.alsa_pcm, format, on_done);
    case Backend::DefaultWithFallback: {
        WaveOpen alsa = open_alsa_wave_device(choice.alsa_pcm, format, on_done);
        // A device that exists but is busy or refuses the format is reported
        // as it is; only a missing one is replaced by the null device.
        if (alsa.result != WaveResult::NoDevice) return alsa;
        WaveOpen null = open_null_wave_device(format, std::move(on_done));
        null.note = alsa.note + "; playing on the null device (no sound)";
        return null;
    }
    case Backend::Unknown: break;
    }
    return {nullptr, WaveResult::NoDevice, "unknown sound device \"" + std::string(name) + "\""};
}

WaveResult query_wave_format(std::string_view name, const WaveFormat& format) {
    const Choice choice = choose(name);
    switch (choice.backend) {
    case Backend::Null:
    case Backend::Capture:
        return wave_format_supported(format) ? WaveResult::Ok : WaveResult::BadFormat;
    case Backend::Alsa: return query_alsa_format(choice.alsa_pcm, format);
    case Backend::DefaultWithFallback: {
        const WaveResult alsa = query_alsa_format(choice.alsa_pcm, format);
        if (alsa != WaveResult::NoDevice) return alsa;
        return wave_format_supported(format) ? WaveResult::Ok : WaveResult::BadFormat;
    }
    case Backend::Unknown: break;
    }
    return WaveResult::NoDevice;
}

int wave_device_count() {
    const int cards = alsa_card_count();
    return cards > 0 ? cards : 1;
}

}  // namespace platform
