/*
 * Reads and sets the volume, balance and mute of one element of a mixer device. The chosen
 * destination and source are resolved to an element by ResolveLine and kept in a cache that all
 * components share, so each read or write first passes through UpdateControlInfo, which checks the
 * cache and resolves again when it belongs to another device or line. Events on the device's
 * descriptors run MixerProc, which reads the values back and signals only a real difference.
 */
#include "Mixer.h"

#include <algorithm>
#include <string>

#include "MessageBox.h"
#include "MixerLines.h"

namespace {

// The last line and control resolved, shared by every mixer component and
// good only for the mixer device it was resolved on.
struct ControlCache {
    std::string device;  // identity of that mixer; empty: nothing cached
    TDestLine dest = TDestLine::_DestInvalid;
    TSrcLine src = TSrcLine::_SrcInvalid;
    // An index into the list from elements(), handed back to the device in each get and set call.
    std::size_t element = 0;  // the line's element
    platform::MixerElement line;
    int control = 0;   // the control type resolved (ControlType), 0 none
    int channels = 0;  // channel values the control takes: 1 (uniform) or 2
    std::uint32_t values[2] = {};  // left, right
};
ControlCache g_cache;

}  // namespace

TMixer::TMixer(QObject* owner) : QObject(owner), m_opener(platform::open_mixer) {}

TMixer::~TMixer() { Close(); }

bool TMixer::Open(int device_id) {
    // The old device goes first, so a failed Open leaves the mixer closed.
    if (m_device) Close();
    platform::MixerOpen open = m_opener(device_id);
    if (!open.device) return false;
    m_device = std::move(open.device);
    for (int fd : m_device->poll_descriptors()) {
        auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, &TMixer::MixerProc);
        m_notifiers.push_back(std::move(notifier));
    }
    UpdateVolume();
    UpdateMute();
    return true;
}

void TMixer::Close() {
    if (!m_device) return;
    // The notifiers watch the device's descriptors, so they are destroyed before it.
    m_notifiers.clear();
    // Needs the identity, so it comes before the reset. Another component on the same mixer merely
    // resolves its line again.
    if (g_cache.device == m_device->identity()) g_cache = {};
    m_device.reset();
}

void TMixer::SetDestLine(TDestLine line) {
    // Without an open device only the choice is stored, and Open reads the values later. A line
    // that cannot be resolved becomes invalid and leaves the old values standing.
    m_dest_line = line;
    UpdateVolume();
    UpdateMute();
}

void TMixer::SetSrcLine(TSrcLine line) {
    m_src_line = line;
    UpdateVolume();
    UpdateMute();
}

void TMixer::SetTotalLevels(int levels) {
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32.
    const bool power_of_two = levels >= 2 && levels <= 32768 && (levels & (levels - 1)) == 0;
    if (!power_of_two) {
        platform::show_message_box(
            "TotalLevels: \n\nUse values from 2 to the power of n (0<n<16).\n\nFor example, 2, 4, 8, 16, 32, 64, "
            "128, 256...",
            "TMixer component");
        return;
    }
    // Keeps the same loudness on the new scale: 8 of 32 levels becomes 16 of 64.
    m_volume = levels * m_volume / m_total_levels;
    m_total_levels = levels;
}

// Finds the element of the destination and, unless the destination itself
// is meant, the source on it: first by name, then by the kind of source.
bool TMixer::ResolveLine() {
    const std::vector<platform::MixerElement> elements = m_device->elements();
    // The list's size stands for "not found" and also keeps the search loops running until the
    // first match.
    std::size_t dest = elements.size();
    for (const std::string& name : DestinationElementNames(m_dest_line)) {
        for (std::size_t i = 0; i < elements.size() && dest == elements.size(); ++i)
            if (elements[i].name == name) dest = i;
        if (dest < elements.size()) break;
    }
    if (dest == elements.size()) {
        // The invalid mark stops UpdateControlInfo from searching again until another line is set.
        m_dest_line = TDestLine::_DestInvalid;
        return false;
    }
    std::size_t line = dest;
    if (m_src_line != TSrcLine::_SrcUnselected) {
        // Every other playback element counts as a source on the destination.
        const std::vector<std::string> keywords = SourceKeywords(m_src_line);
        line = elements.size();
        for (std::size_t i = 0; i < elements.size() && line == elements.size(); ++i)
            if (i != dest && SourceNameMatches(elements[i].name, keywords)) line = i;
        // This pass runs only when no name matched: "Front Mic" fails the keyword "MIC" but is of
        // the microphone kind.
        const SourceKind kind = SourceKindOf(m_src_line);
        for (std::size_t i = 0; i < elements.size() && line == elements.size(); ++i)
            if (i != dest && kind != SourceKind::None && SourceKindOfElement(elements[i].name) == kind) line = i;
        if (line == elements.size()) {
            m_src_line = TSrcLine::_SrcInvalid;
            return false;
        }
    }
    g_cache.device = m_device->identity();
    g_cache.dest = m_dest_line;
    g_cache.src = m_src_line;
    g_cache.element = line;
    g_cache.line = elements[line];
    // The control belonged to the previous line, so UpdateControlInfo has to look it up anew.
    g_cache.control = 0;
    return true;
}

bool TMixer::UpdateControlInfo(ControlType type) {
    if (!m_device || m_dest_line == TDestLine::_DestInvalid || m_src_line == TSrcLine::_SrcInvalid) return false;
    if (g_cache.device != m_device->identity() || g_cache.dest != m_dest_line || g_cache.src != m_src_line) {
        if (!ResolveLine()) return false;
    }
    if (g_cache.control == static_cast<int>(type)) return true;
    const platform::MixerElement& line = g_cache.line;
    const bool present = type == ControlType::Volume ? line.volume : line.mute_switch;
    if (!present) {
        g_cache.control = 0;
        return false;
    }
    g_cache.control = static_cast<int>(type);
    // A uniform control takes one value; otherwise one per channel, of which
    // the first two (front left and right) are ours.
    const bool uniform = type == ControlType::Mute || line.joined || line.channels <= 1;
    g_cache.channels = uniform ? 1 : std::min(line.channels, 2);
    return true;
}

void TMixer::SetVolume(int volume) {
    if (volume < 0 || volume >= m_total_levels) return;
    // Level 16 of 32 gives 32768. The level count is a power of two, so it divides the scale
    // without remainder.
    const auto value = static_cast<std::int64_t>(volume) * kVolumeScale / m_total_levels;
    std::int64_t left = value, right = value;
    // The balance lowers one side and leaves the other at the full value: 32768 with balance 8 of
    // 32 gives left 24576 and right 32768.
    if (m_balance > 0) left = value - value * m_balance / m_total_levels;
    else if (m_balance < 0) right = value + value * m_balance / m_total_levels;
    if (!UpdateControlInfo(ControlType::Volume)) return;
    g_cache.values[0] = static_cast<std::uint32_t>(left);
    g_cache.values[1] = static_cast<std::uint32_t>(right);
    const std::span<const std::uint32_t> values(g_cache.values, static_cast<std::size_t>(g_cache.channels));
    // The stored volume changes only once the device has accepted it.
    if (m_device->set_volume(g_cache.element, values)) m_volume = volume;
}

void TMixer::SetBalance(int balance) {
    if (balance <= -m_total_levels || balance >= m_total_levels) return;
    m_balance = balance;
    // The balance exists only as a difference between the channel values, so the volume is written
    // again to apply it.
    SetVolume(m_volume);
}

void TMixer::SetMute(bool mute) {
    if (!UpdateControlInfo(ControlType::Mute)) return;
    g_cache.values[0] = mute ? 1 : 0;
    if (m_device->set_mute(g_cache.element, g_cache.values[0] != 0)) m_mute = mute;
}

void TMixer::UpdateVolume() {
    if (!UpdateControlInfo(ControlType::Volume)) return;
    const std::span<std::uint32_t> values(g_cache.values, static_cast<std::size_t>(g_cache.channels));
    if (!m_device->get_volume(g_cache.element, values)) return;
    const std::int64_t a = g_cache.values[0], b = g_cache.channels > 1 ? g_cache.values[1] : a;
    std::int64_t level = a;
    // Undoes SetVolume: the louder channel is the volume and the gap is the balance. Left 24576
    // and right 32768 give balance 32 * 8192 / 32768 = 8 and volume 16. The divisor is the larger
    // value, so it cannot be zero.
    if (a < b) {
        m_balance = static_cast<int>(m_total_levels * (b - a) / b);
        level = b;
    } else if (b < a) {
        m_balance = static_cast<int>(m_total_levels * (b - a) / a);
    } else if (a != 0) {
        // Two silent channels say nothing about the balance, so the old one is kept for when the
        // volume rises again.
        m_balance = 0;
    }
    // Rounds down, so a full reading of 65535 gives 31 of 32 levels, the highest that SetVolume
    // takes.
    m_volume = static_cast<int>(level * m_total_levels / kVolumeScale);
}

void TMixer::UpdateMute() {
    if (!UpdateControlInfo(ControlType::Mute)) return;
    bool muted = false;
    if (!m_device->get_mute(g_cache.element, &muted)) return;
    g_cache.values[0] = muted ? 1 : 0;
    m_mute = g_cache.values[0] != 0;
}

void TMixer::MixerProc() {
    if (!m_device || !m_device->handle_events()) return;
    // The setters store what the device accepted, so a reading equal to these values raises no
    // signal.
    const int volume = m_volume, balance = m_balance;
    const bool mute = m_mute;
    UpdateVolume();
    UpdateMute();
    if (volume != m_volume || balance != m_balance || mute != m_mute) emit OnChanged();
}
