#pragma once
// A mixer device for machines without a sound card: elements with stored
// volumes (already on the 0..65535 scale) and switches, an eventfd as its
// poll descriptor, and a log of every value it was given or asked for.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MixerDevice.h"

class FakeMixer final : public platform::MixerDevice {
public:
    struct Element {
        platform::MixerElement info;
        std::vector<std::uint32_t> volume;  // one per channel
        bool muted = false;
    };
    struct Access {
        std::size_t element;
        std::size_t values;  // how many channel values the call carried
    };

    FakeMixer(std::string identity, std::vector<Element> elements)
        : m_identity(std::move(identity)), m_elements(std::move(elements)),
          m_event(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakeMixer() override { ::close(m_event); }

    // An element as a card would list it.
    static Element Line(std::string name, int channels, std::uint32_t volume = 0, bool joined = false) {
        Element e;
        e.info = {std::move(name), channels, true, joined, true};
        e.volume.assign(static_cast<std::size_t>(channels), volume);
        return e;
    }

    // Another program changes an element.
    void ChangeFromOutside(std::size_t element, std::vector<std::uint32_t> volume, bool muted) {
        m_elements[element].volume = std::move(volume);
        m_elements[element].muted = muted;
        Signal();
    }

    const std::string& identity() const override { return m_identity; }
    std::vector<platform::MixerElement> elements() override {
        std::vector<platform::MixerElement> out;
        for (const Element& e : m_elements) out.push_back(e.info);
        return out;
    }
    bool get_volume(std::size_t element, std::span<std::uint32_t> values) override {
        reads.push_back({element, values.size()});
        if (element >= m_elements.size()) return false;
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = m_elements[element].volume.at(i);
        return true;
    }
    bool set_volume(std::size_t element, std::span<const std::uint32_t> values) override {
        writes.push_back({element, values.size()});
        if (element >= m_elements.size() || values.empty()) return false;
        auto& volume = m_elements[element].volume;
        if (values.size() == 1) volume.assign(volume.size(), values[0]);
        else
            for (std::size_t i = 0; i < values.size(); ++i) volume.at(i) = values[i];
        Signal();  // a card reports our own changes too
        return true;
    }
    bool get_mute(std::size_t element, bool* muted) override {
        if (element >= m_elements.size()) return false;
        *muted = m_elements[element].muted;
        return true;
    }
    bool set_mute(std::size_t element, bool muted) override {
        if (element >= m_elements.size()) return false;
        m_elements[element].muted = muted;
        Signal();
        return true;
    }
    std::vector<int> poll_descriptors() override { return {m_event}; }
    bool handle_events() override {
        std::uint64_t count = 0;
        return ::read(m_event, &count, sizeof count) == sizeof count && count > 0;
    }

    const Element& element(std::size_t i) const { return m_elements[i]; }
    std::vector<Access> reads, writes;

private:
    void Signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_event, &one, sizeof one);
    }

    std::string m_identity;
    std::vector<Element> m_elements;
    int m_event;
};
