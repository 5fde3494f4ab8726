// The mixer on ALSA's simple mixer interface. The control handle is opened
// non-blocking, so taking events never waits.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "MixerDevice.h"

namespace platform {
namespace {

// ALSA's default handler prints library errors to stderr; this one drops them, so failures show
// only through return codes and the notes built from them.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// The handler is process-wide, so it is installed once, however many threads open or count mixers.
// Both public functions call this before touching a card.
void silence_alsa_once() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(quiet_alsa_errors); });
}

// Starting from -1 asks ALSA for the first card, and ALSA sets -1 again after the last. Numbers
// can have gaps: with cards 0 and 2 the result is {0, 2}, so a position in it is not a card
// number.
std::vector<int> card_numbers() {
    std::vector<int> cards;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) cards.push_back(card);
    return cards;
}

// Wraps one loaded mixer. The element list is built once in the constructor, and its positions are
// the indexes the other methods take. The class takes no lock of its own.
class AlsaMixer final : public MixerDevice {
public:
    AlsaMixer(std::string name, snd_mixer_t* mixer) : m_name(std::move(name)), m_mixer(mixer) {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m_mixer); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e)) continue;
            const bool volume = snd_mixer_selem_has_playback_volume(e) != 0;
            const bool on_off = snd_mixer_selem_has_playback_switch(e) != 0;
            // Elements with neither a playback volume nor a playback switch, such as capture-only
            // ones, get no index.
            if (!volume && !on_off) continue;
            // A switch-only element keeps the range 0..0, which volume_element() later refuses.
            long low = 0, high = 0;
            if (volume) snd_mixer_selem_get_playback_volume_range(e, &low, &high);
            m_elements.push_back({e, low, high});
        }
    }
    ~AlsaMixer() override { snd_mixer_close(m_mixer); }

    const std::string& identity() const override { return m_name; }

    std::vector<MixerElement> elements() override {
        std::vector<MixerElement> out;
        for (const Element& el : m_elements) {
            snd_mixer_elem_t* e = el.handle;
            MixerElement m;
            m.name = snd_mixer_selem_get_name(e);
            // Same test as volume_element(), so an element listed with a volume is one whose
            // volume calls are accepted.
            m.volume = snd_mixer_selem_has_playback_volume(e) != 0 && el.high > el.low;
            m.joined = snd_mixer_selem_has_playback_volume_joined(e) != 0;
            m.mute_switch = snd_mixer_selem_has_playback_switch(e) != 0;
            if (snd_mixer_selem_is_playback_mono(e)) {
                m.channels = 1;
            } else {
                for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch)
                    if (snd_mixer_selem_has_playback_channel(e, static_cast<snd_mixer_selem_channel_id_t>(ch)))
                        ++m.channels;
            }
            out.push_back(std::move(m));
        }
        return out;
    }

    // Scales each raw value to 0..kMixerVolumeMax, rounding down. A failing channel ends the call,
    // with the earlier entries already written.
    bool get_volume(std::size_t element, std::span<std::uint32_t> values) override {
        const Element* el = volume_element(element);
        if (!el) return false;
        const long range = el->high - el->low;
        for (std::size_t i = 0; i < values.size(); ++i) {
            long raw = 0;
            if (snd_mixer_selem_get_playback_volume(el->handle, channel(*el, i), &raw) < 0) return false;
            // Keeps the offset from low within 0..range, so the cast to unsigned cannot wrap.
            raw = std::clamp(raw, el->low, el->high);
            values[i] = static_cast<std::uint32_t>((raw - el->low) * std::int64_t{kMixerVolumeMax} / range);
        }
        return true;
    }

    // One value goes to all channels at once; several go channel by channel, and a failure
    // part-way leaves the earlier channels changed.
    bool set_volume(std::size_t element, std::span<const std::uint32_t> values) override {
        const Element* el = volume_element(element);
        if (!el || values.empty()) return false;
        const std::int64_t range = el->high - el->low;
        auto raw = [&](std::uint32_t v) {
            const std::int64_t scaled = std::min<std::uint32_t>(v, kMixerVolumeMax) * range;
            // Rounds up to undo the rounding down in get_volume(), so a value read and written
            // back keeps its raw step while the range is no wider than kMixerVolumeMax. For
            // illustration, with a maximum of 100 and raw 0..3, step 2 reads as 66; writing 66
            // gives (198 + 99) / 100 = 2, where rounding down would give 1.
            return el->low + static_cast<long>((scaled + kMixerVolumeMax - 1) / kMixerVolumeMax);
        };
        if (values.size() == 1) return snd_mixer_selem_set_playback_volume_all(el->handle, raw(values[0])) >= 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (snd_mixer_selem_set_playback_volume(el->handle, channel(*el, i), raw(values[i])) < 0) return false;
        return true;
    }

    // Front left answers for the whole element, since set_mute() switches all channels together.
    // ALSA's switch is 1 when sound passes, so 0 means muted.
    bool get_mute(std::size_t element, bool* muted) override {
        if (element >= m_elements.size() || !muted) return false;
        snd_mixer_elem_t* e = m_elements[element].handle;
        int on = 1;
        if (!snd_mixer_selem_has_playback_switch(e) ||
            snd_mixer_selem_get_playback_switch(e, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
            return false;
        *muted = on == 0;
        return true;
    }

    bool set_mute(std::size_t element, bool muted) override {
        if (element >= m_elements.size()) return false;
        snd_mixer_elem_t* e = m_elements[element].handle;
        return snd_mixer_selem_has_playback_switch(e) && snd_mixer_selem_set_playback_switch_all(e, muted ? 0 : 1) >= 0;
    }

    std::vector<int> poll_descriptors() override {
        const int count = snd_mixer_poll_descriptors_count(m_mixer);
        if (count <= 0) return {};
        std::vector<pollfd> fds(static_cast<std::size_t>(count));
        const int got = snd_mixer_poll_descriptors(m_mixer, fds.data(), static_cast<unsigned>(count));
        std::vector<int> out;
        // An error makes `got` negative, so the loop is skipped and the list stays empty.
        for (int i = 0; i < got; ++i) out.push_back(fds[static_cast<std::size_t>(i)].fd);
        return out;
    }

    // True only when events were taken; none pending and an error both answer false.
    bool handle_events() override { return snd_mixer_handle_events(m_mixer) > 0; }

private:
    struct Element {
        // Belongs to m_mixer and is valid only until that is closed.
        snd_mixer_elem_t* handle;
        long low, high;
    };
    // Null for an index out of range, no playback volume, or an empty raw range; the last also
    // keeps get_volume() from dividing by zero.
    const Element* volume_element(std::size_t element) const {
        if (element >= m_elements.size()) return nullptr;
        const Element& el = m_elements[element];
        return snd_mixer_selem_has_playback_volume(el.handle) && el.high > el.low ? &el : nullptr;
    }
    // The i-th playback channel the element has, in ALSA's channel order.
    static snd_mixer_selem_channel_id_t channel(const Element& el, std::size_t i) {
        if (snd_mixer_selem_is_playback_mono(el.handle)) return SND_MIXER_SCHN_MONO;
        for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
            const auto id = static_cast<snd_mixer_selem_channel_id_t>(ch);
            // `i` counts down only on channels the element has, because && skips the decrement for
            // the others. With front left and front right, i = 1 drops to 0 at the first and
            // matches at the second.
            if (snd_mixer_selem_has_playback_channel(el.handle, id) && i-- == 0) return id;
        }
        return SND_MIXER_SCHN_FRONT_LEFT;
    }

    std::string m_name;
    // Owned: closed by the destructor, which also releases the attached control handle.
    snd_mixer_t* m_mixer;
    std::vector<Element> m_elements;
};

// Opens the simple mixer of one control device, or null with the reason.
std::unique_ptr<MixerDevice> open_named(const std::string& name, std::string* note) {
    // Stays null if snd_mixer_open() fails, which the cleanup below tests.
    snd_mixer_t* mixer = nullptr;
    snd_hctl_t* hctl = nullptr;
    int err = snd_mixer_open(&mixer, 0);
    if (err >= 0) {
        err = snd_hctl_open(&hctl, name.c_str(), SND_CTL_NONBLOCK);
        if (err >= 0) {
            err = snd_mixer_attach_hctl(mixer, hctl);  // the mixer owns the handle from here, even on failure
            // The simple element class must be registered before the load, which creates the
            // elements the constructor walks.
            if (err >= 0) err = snd_mixer_selem_register(mixer, nullptr, nullptr);
            if (err >= 0) err = snd_mixer_load(mixer);
        }
    }
    if (err < 0) {
        if (mixer) snd_mixer_close(mixer);
        *note = "cannot open ALSA mixer \"" + name + "\": " + snd_strerror(err);
        return nullptr;
    }
    return std::make_unique<AlsaMixer>(name, mixer);
}

}  // namespace

MixerOpen open_mixer(int device) {
    silence_alsa_once();
    MixerOpen open;
    const std::vector<int> cards = card_numbers();
    if (cards.empty()) {
        open.note = "no sound card";
        return open;
    }
    if (device < 0 || device >= static_cast<int>(cards.size())) {
        open.note = "no mixer device " + std::to_string(device);
        return open;
    }
    // Device 0 prefers ALSA's "default" and falls back to the first card. After a successful
    // fallback the note still says why "default" failed; if the card fails too, its reason
    // replaces that one.
    if (device == 0) {
        open.device = open_named("default", &open.note);
        if (open.device) return open;
    }
    // `device` is a position in the card list: with cards 0 and 2, device 1 opens "hw:2".
    open.device = open_named("hw:" + std::to_string(cards[static_cast<std::size_t>(device)]), &open.note);
    return open;
}

int mixer_device_count() {
    silence_alsa_once();
    return static_cast<int>(card_numbers().size());
}

}  // namespace platform
