#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The sound card's mixer: the playback elements of an ALSA simple mixer
// ("Master", "PCM", "CD", "Line", ...), each with a per-channel playback
// volume and a playback switch. Volumes are scaled to 0..kMixerVolumeMax
// whatever the card's own range. Changes made by anyone (this process or
// another program) make the poll descriptors readable; handle_events()
// takes them. One thread at a time per device (the GUI thread).
namespace platform {

inline constexpr std::uint32_t kMixerVolumeMax = 65535;

struct MixerElement {
    std::string name;          // the element's name, as the card gives it
    int channels = 0;          // playback channels (1 for a mono element)
    bool volume = false;       // has a playback volume
    bool joined = false;       // one volume for all its channels
    bool mute_switch = false;  // has a playback switch (on = sounding)
};

class MixerDevice {
public:
    virtual ~MixerDevice() = default;
    // What the device was opened as ("default", "hw:0", ...): equal names
    // are the same mixer.
    virtual const std::string& identity() const = 0;
    // The playback elements, in the card's order; indices name them below.
    virtual std::vector<MixerElement> elements() = 0;
    // The volumes of the element's first values.size() channels (0 front
    // left, 1 front right), scaled to 0..kMixerVolumeMax. False on failure.
    virtual bool get_volume(std::size_t element, std::span<std::uint32_t> values) = 0;
    // Sets them; a single value sets every channel. The card's step at or
    // above each value is taken, so reading back gives at least the value.
    virtual bool set_volume(std::size_t element, std::span<const std::uint32_t> values) = 0;
    // Muted = the playback switch off.
    virtual bool get_mute(std::size_t element, bool* muted) = 0;
    virtual bool set_mute(std::size_t element, bool muted) = 0;
    // Readable when something changed; stays valid while the device lives.
    virtual std::vector<int> poll_descriptors() = 0;
    // Takes the pending change events without waiting; true when there were any.
    virtual bool handle_events() = 0;
};

struct MixerOpen {
    std::unique_ptr<MixerDevice> device;  // null when there is no such mixer
    std::string note;                     // why not
};

// Mixer devices by number: 0 is the default mixer (ALSA "default", or the
// first card), n the n-th sound card in ALSA's order. Without a sound card
// there is none and the open reports so in the note.
MixerOpen open_mixer(int device);
// Sound cards with a mixer.
int mixer_device_count();

}  // namespace platform
