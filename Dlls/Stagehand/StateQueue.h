#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "Stagehand.h"

namespace stagehand {

// A pending stream, display-mode, button or colour change, applied to the
// splitter in step with the data (before each deliver step).
struct StateRecord {
    enum Type : std::int32_t { kPlain = 0, kDisplayMode = 1, kAudio = 2, kSubpicture = 3, kButton = 4,
                               kColourTable = 5, kRequestFlag = 6 };
    std::int32_t type = kPlain;
    std::int32_t display_mode = 0;
    std::int32_t audio_coding = 0;  // the navigator's coding value
    std::int32_t audio_stream = 0;
    std::int32_t subpicture_stream = 0;
    std::int32_t button = 0;        // button to highlight
    std::int32_t angle = 0;
    std::array<std::uint8_t, 64> colour_table{};  // 16 entries of 4 bytes
    std::int32_t subpicture_display = 0;
    std::int32_t pending = 0;       // 1 in queued records
    std::int32_t activated = 0;     // button record: highlight as activated
    std::int32_t request_flag = 0;  // the request's no-scan-start flag
    std::uint8_t caption_stream = 255;
};

// At most 32 queued records plus the current record they are copied from.
class StateQueue {
public:
    static constexpr std::size_t kCapacity = 32;

    StateQueue() { reset_current(); }

    StateRecord& current() { return m_current; }
    const StateRecord& current() const { return m_current; }
    std::size_t count() const { return m_queue.size(); }

    bool put(const StateRecord& record);  // false when full
    bool put_current() { return put(m_current); }
    std::optional<StateRecord> take();
    void clear() { m_queue.clear(); }
    // Drops every queued record of a type.
    void drop_type(StateRecord::Type type);
    // The newest queued record of a type.
    std::optional<StateRecord> last_of_type(StateRecord::Type type) const;

    bool queue_display_mode(std::int32_t mode);
    bool queue_audio(std::int32_t coding, std::int32_t stream);
    bool queue_subpicture(std::int32_t display, std::int32_t stream);
    bool queue_request_flag(std::int32_t flag);
    // Drops every queued button record first, so only the newest is kept.
    bool queue_button(std::int32_t button, std::int32_t activated);
    // Puts record back so that it follows the first n + 1 queued records.
    void put_back(const StateRecord& record, std::size_t n);

    void load_current(const tagPlayRequest& request);
    // Every field "none" (all bytes 0xFF), colour table, pending and request
    // flag 0.
    void reset_current();

private:
    StateRecord queued(StateRecord::Type type) const;

    std::deque<StateRecord> m_queue;
    StateRecord m_current;
};

}  // namespace stagehand
