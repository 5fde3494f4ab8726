/*
 * Turns the current list, or the current plain track, into one answer per step: start m_item, pump
 * it, or do nothing. The step method walks the start, playing and wait states, while item_ended
 * takes a playing state to its wait and sets the deadline that later steps test. The same state
 * and timer tell the worker, through rest_ms, how long it may sleep. A user's move must be
 * followed by restart, because a newly loaded list is taken up only from StartList.
 */
#include "PlaySequencer.h"

#include <algorithm>

#include "Clock.h"
#include "IVideoCdNavigator.h"

namespace cdpilot {
namespace {

// In seconds: a selection wait of 0 or 1 is raised to 2, while waits after play list items are
// used as they are.
constexpr std::uint32_t kMinSelectionWait = 2;

}  // namespace

bool PlaySequencer::plain_tracks() const {
    return m_ctx.type() == DiscType::VideoCd || m_ctx.type() == DiscType::RawVideoCd;
}

// Leaves m_item alone: on plain tracks the move has already set its index, and StartList plays
// that track. Position, count and loop counter are set again by the list start states that use
// them.
void PlaySequencer::restart() {
    m_state = StepState::StartList;
    m_timer_active = false;
    m_wait_infinite = false;
    m_replay = false;
    m_finished = false;
}

void PlaySequencer::halt() {
    m_state = StepState::Idle;
    m_timer_active = false;
    m_replay = false;
}

// A wait of 5 puts the deadline 5000 ms after the present tick.
void PlaySequencer::arm_timer(std::uint32_t seconds) {
    m_timer_active = true;
    m_wait_infinite = false;
    m_deadline = platform::tick_ms() + seconds * 1000;
}

bool PlaySequencer::timer_expired() const {
    return m_timer_active && platform::tick_reached(platform::tick_ms(), m_deadline);
}

std::uint32_t PlaySequencer::rest_ms() const {
    switch (m_state) {
    case StepState::StartList:
    case StepState::PlayListStart:
    case StepState::SelectionStart:
    case StepState::Playing:
    case StepState::SelectionPlaying:
        return m_finished ? platform::kInfinite : 0;
    case StepState::PlayListWait:
    case StepState::SelectionWait:
        // An infinite wait runs no timer, so the worker sleeps until a user's move wakes it.
        if (!m_timer_active) return platform::kInfinite;
        if (timer_expired()) return 0;
        return m_deadline - platform::tick_ms();
    case StepState::Idle:
        break;
    }
    return platform::kInfinite;
}

// Needs m_position set first. An empty play list still answers StartItem, with the default item
// that item_at gives past the end.
StepAnswer PlaySequencer::select_item() {
    m_item = m_ctx.item_at(m_position);
    return StepAnswer::StartItem;
}

StepAnswer PlaySequencer::step() {
    if (m_finished) return StepAnswer::Nothing;
    if (plain_tracks()) {
        m_item.kind = kVcdItemTrack;
        switch (m_state) {
        case StepState::StartList:
            m_state = StepState::Playing;
            return StepAnswer::StartItem;
        case StepState::PlayListWait:
            // The index is 0-based: with 3 tracks, index 2 gives 2 + 1 >= 3 and the disc is
            // finished. The timer is not tested here, since plain tracks have a wait of 0.
            if (m_item.index + 1u >= m_ctx.track_count()) {
                m_finished = true;
                return StepAnswer::Nothing;
            }
            ++m_item.index;
            m_state = StepState::Playing;
            return StepAnswer::StartItem;
        case StepState::Playing:
            return StepAnswer::Pump;
        default:
            return StepAnswer::Nothing;
        }
    }
    switch (m_state) {
    case StepState::StartList:
        if (m_ctx.play_list()) m_state = StepState::PlayListStart;
        else if (m_ctx.selection_list()) m_state = StepState::SelectionStart;
        else m_state = StepState::Idle;
        return StepAnswer::Nothing;
    case StepState::PlayListStart:
        m_count = m_ctx.item_count();
        m_position = 0;
        m_state = StepState::Playing;
        return select_item();
    case StepState::Playing:
        return StepAnswer::Pump;
    case StepState::SelectionPlaying:
        if (m_replay) {
            // Cleared at once so that the item starts a single time; the following steps pump it.
            m_replay = false;
            return select_item();
        }
        return StepAnswer::Pump;
    case StepState::PlayListWait:
        if (!timer_expired()) return StepAnswer::Nothing;
        m_timer_active = false;
        if (m_position + 1 < m_count) {
            ++m_position;
            m_state = StepState::Playing;
            return select_item();
        }
        m_position = m_count;
        // Nothing follows without a next list: rest until the user moves.
        m_state = m_ctx.go_next() ? StepState::StartList : StepState::Idle;
        return StepAnswer::Nothing;
    case StepState::SelectionStart:
        m_count = 1;
        m_position = 0;
        m_state = StepState::SelectionPlaying;
        // Read once per list start and not per replay, so that item_ended can count it down.
        m_loop = m_ctx.loop_count();
        return select_item();
    case StepState::SelectionWait:
        if (!timer_expired()) return StepAnswer::Nothing;
        m_timer_active = false;
        // The context has already loaded the following list when on_timeout returns true;
        // StartList then finds out its kind.
        m_state = m_ctx.on_timeout() ? StepState::StartList : StepState::Idle;
        return StepAnswer::Nothing;
    case StepState::Idle:
        break;
    }
    return StepAnswer::Nothing;
}

void PlaySequencer::item_ended() {
    if (m_state == StepState::Playing) {
        const std::uint16_t wait = plain_tracks() ? 0 : m_ctx.wait_after_item();
        m_wait_infinite = is_infinite_wait(wait);
        if (!m_wait_infinite) arm_timer(wait);
        else m_timer_active = false;
        m_state = StepState::PlayListWait;
        return;
    }
    if (m_state == StepState::SelectionPlaying) {
        // A count of 3 goes to 2 and 1 with a replay each time, then to 0 and on to the wait:
        // three plays. A count of 0 or 1 plays once.
        if (m_loop > 0) {
            --m_loop;
            if (m_loop > 0) {
                m_replay = true;  // the item plays again
                return;
            }
        }
        const std::uint16_t wait = m_ctx.selection_wait();
        m_wait_infinite = is_infinite_wait(wait);
        if (!m_wait_infinite) arm_timer(std::max<std::uint32_t>(wait, kMinSelectionWait));
        else m_timer_active = false;
        m_state = StepState::SelectionWait;
    }
}

bool PlaySequencer::previous_track() {
    if (m_item.index == 0) return false;
    --m_item.index;
    return true;
}

bool PlaySequencer::next_track() {
    if (m_item.index + 1u >= m_ctx.track_count()) return false;
    ++m_item.index;
    return true;
}

bool PlaySequencer::choose_track(std::uint32_t number) {
    // The range is checked before the number is narrowed to 16 bits, and a refused number leaves
    // the current track as it was.
    if (number < 1 || number > m_ctx.track_count()) return false;
    m_item.index = static_cast<std::uint16_t>(number - 1);
    return true;
}

}  // namespace cdpilot
