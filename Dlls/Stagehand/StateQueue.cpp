/*
 * Keeps state changes in arrival order until the engine takes them from the front, beside a
 * current record that acts as their template. A play request fills the template; each queueing
 * method then copies it, overwrites the fields of its own kind and appends the copy. The template
 * itself stays as it was, and refilling it leaves records already queued unchanged.
 */
#include "StateQueue.h"

#include <algorithm>
#include <cstring>

namespace stagehand {

bool StateQueue::put(const StateRecord& record) {
    // A full queue refuses the new record and keeps the older ones.
    if (m_queue.size() >= kCapacity) return false;
    m_queue.push_back(record);
    return true;
}

std::optional<StateRecord> StateQueue::take() {
    if (m_queue.empty()) return std::nullopt;
    StateRecord r = m_queue.front();
    m_queue.pop_front();
    return r;
}

void StateQueue::drop_type(StateRecord::Type type) {
    std::erase_if(m_queue, [type](const StateRecord& r) { return r.type == type; });
}

std::optional<StateRecord> StateQueue::last_of_type(StateRecord::Type type) const {
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it)
        if (it->type == type) return *it;
    return std::nullopt;
}

// Fields the caller does not overwrite carry the current record's values, as they stand at the
// time of queueing.
StateRecord StateQueue::queued(StateRecord::Type type) const {
    StateRecord r = m_current;
    r.type = type;
    r.pending = 1;
    return r;
}

bool StateQueue::queue_display_mode(std::int32_t mode) {
    StateRecord r = queued(StateRecord::kDisplayMode);
    r.display_mode = mode;
    return put(r);
}

bool StateQueue::queue_audio(std::int32_t coding, std::int32_t stream) {
    StateRecord r = queued(StateRecord::kAudio);
    r.audio_coding = coding;
    r.audio_stream = stream;
    return put(r);
}

bool StateQueue::queue_subpicture(std::int32_t display, std::int32_t stream) {
    StateRecord r = queued(StateRecord::kSubpicture);
    r.subpicture_display = display;
    r.subpicture_stream = stream;
    return put(r);
}

bool StateQueue::queue_request_flag(std::int32_t flag) {
    StateRecord r = queued(StateRecord::kRequestFlag);
    r.request_flag = flag;
    return put(r);
}

bool StateQueue::queue_button(std::int32_t button, std::int32_t activated) {
    // Erasing before the append also frees a place, so replacing a button succeeds even with 32
    // records queued.
    std::erase_if(m_queue, [](const StateRecord& r) { return r.type == StateRecord::kButton; });
    StateRecord r = queued(StateRecord::kButton);
    r.button = button;
    r.activated = activated;
    return put(r);
}

void StateQueue::put_back(const StateRecord& record, std::size_t n) {
    // With n = 0 and A, B queued, the record lands between them; in an empty queue the index is
    // clamped to 0 and it becomes the front.
    std::size_t at = std::min(n + 1, m_queue.size());
    if (m_queue.size() >= kCapacity) return;
    m_queue.insert(m_queue.begin() + static_cast<std::ptrdiff_t>(at), record);
}

void StateQueue::load_current(const tagPlayRequest& q) {
    StateRecord& c = m_current;
    c.audio_coding = q.AudioCoding;
    c.audio_stream = q.AudioStream;
    c.subpicture_display = q.SubpictureDisplay;
    c.subpicture_stream = q.SubpictureStream;
    // Copies 64 bytes, so the request's table must hold at least that many.
    std::memcpy(c.colour_table.data(), q.ColourTable, c.colour_table.size());
    c.angle = q.Angle;
    c.button = q.Button;
    c.request_flag = q.NoScanStart;
    c.display_mode = q.DisplayMode;
    c.caption_stream = q.CaptionStream;
    c.type = StateRecord::kPlain;
    c.pending = 0;
    c.activated = 0;
}

void StateQueue::reset_current() {
    StateRecord& c = m_current;
    c.type = c.display_mode = c.audio_coding = c.audio_stream = -1;
    c.subpicture_stream = c.button = c.angle = c.subpicture_display = c.activated = -1;
    // The field is an unsigned byte, so 0xFF stands in for -1.
    c.caption_stream = 0xFF;
    c.colour_table.fill(0);
    c.pending = 0;
    c.request_flag = 0;
}

}  // namespace stagehand
