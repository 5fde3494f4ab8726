#pragma once
// The step machine that decides which play item comes next: it walks the
// current play list item by item, plays a selection list's item (looping
// it), waits after items and on selections on the engines' millisecond
// clock, and follows next lists and time-outs. On a disc of plain tracks it
// plays the tracks in order. One step per worker turn; the navigator calls
// it under its lock and starts or pumps the presenter as told.
#include <cstdint>

#include "PsdContext.h"
#include "Wait.h"

namespace cdpilot {

enum class StepState : std::int32_t {
    StartList = 0,
    PlayListStart = 1,
    Playing = 2,
    PlayListWait = 3,
    SelectionStart = 4,
    SelectionPlaying = 5,
    SelectionWait = 6,
    Idle = 7,  // nothing follows until the user moves
};

enum class StepAnswer { Nothing = 0, StartItem = 1, Pump = 2 };

class PlaySequencer {
public:
    explicit PlaySequencer(PsdContext& context) : m_ctx(context) {}

    StepAnswer step();
    // The presenter played the current item to its end.
    void item_ended();
    // After a user move: start the (new) current list or track afresh.
    void restart();
    // Nothing more until the user moves (lists that lead round and round
    // without a playable item).
    void halt();

    // How long the worker may rest after a step: 0 to go on at once, the
    // time left of a running wait, or kInfinite when only the user can move
    // things on.
    std::uint32_t rest_ms() const;

    // Plain tracks: the current track (0-based) and its moves.
    bool plain_tracks() const;
    std::uint32_t track_index() const { return m_item.index; }
    bool previous_track();
    bool next_track();
    bool choose_track(std::uint32_t number);  // 1-based

    StepState state() const { return m_state; }
    PlayItem item() const { return m_item; }
    std::uint32_t position() const { return m_position; }
    std::uint16_t loop_counter() const { return m_loop; }
    bool timer_active() const { return m_timer_active; }
    // A disc of plain tracks played its last track.
    bool finished() const { return m_finished; }

private:
    StepAnswer select_item();
    void arm_timer(std::uint32_t seconds);
    bool timer_expired() const;

    PsdContext& m_ctx;
    StepState m_state = StepState::StartList;
    PlayItem m_item{1, 0};
    std::uint32_t m_position = 0;
    std::uint32_t m_count = 0;
    std::uint16_t m_loop = 0;
    bool m_replay = false;
    bool m_finished = false;
    bool m_timer_active = false;
    bool m_wait_infinite = false;
    std::uint32_t m_deadline = 0;
};

}  // namespace cdpilot
