#pragma once
// When a play is over. A play is what the session started: a title (title
// play, or the title a menu button led to), or the disc's first play up to
// where it waits for the viewer.
//
// The splitter reports every drain with message 2024: at a cell that does
// not join its predecessor seamlessly as well as at a title's end. For a
// cell join the navigator drains the splitter from inside the title; for a
// title's end it drains it once the post commands have taken it elsewhere
// (a menu, another title, the exit). So the navigator's domain and title
// when the 2024 was posted tell the two apart, and the session window
// notes them at the post (SessionWindow).
//
// Pure bookkeeping: the session feeds it what it sees, on its own thread.
#include <cstdint>

namespace dvdplay {

// INavigator::GetDomain's answers.
enum NavigatorDomain : std::int32_t {
    kDomainEnded = 1,  // the play stopped on the navigator's side (a disc it cannot read on)
    kDomainStopped = 2,
    kDomainFirstPlay = 3,
    kDomainManagerMenu = 4,
    kDomainTitleSetMenu = 5,
    kDomainTitle = 6,
};

enum class EndReason {
    None,
    PlayedOut,        // the play's last picture and sound were played out (2024)
    NavigatorExited,  // the navigator stopped on its own (exit command, end of the disc's commands)
    Until,            // SessionOptions::until said so
    SoundSeconds,     // SessionOptions::seconds of sound were played
    WallLimit,        // SessionOptions::wall_limit passed first: the chain did not finish
    StartFailed,      // SessionResult::error says why
    EngineError,      // an engine reported an error (2027 with a code), as the player stops there
};

const char* end_reason_text(EndReason reason);

// A 2024 as it was posted.
struct EndOfStream {
    std::uint64_t serial = 0;   // 1 for the session's first 2024, counting on
    std::int32_t domain = 0;    // the navigator's domain at the post
};

class PlayEnd {
public:
    // While buttons remain to be pressed no end of stream ends the play.
    void set_buttons_left(bool left) { m_buttons_left = left; }
    // A button press begins a new play: ends of stream posted up to `serial`
    // (the count when the press returned) belong to what came before.
    void pressed(std::uint64_t serial);
    // What a poll of the navigator saw. `serial`: the count of 2024s posted
    // before the poll read the navigator; `exited`: its queries answer that
    // it exited.
    void polled(std::uint64_t serial, std::int32_t domain, std::uint32_t title, bool exited);
    void end_of_stream(const EndOfStream& event);

    // PlayedOut, NavigatorExited or None.
    EndReason reason() const { return m_reason; }

private:
    void end(EndReason reason) {
        if (m_reason == EndReason::None) m_reason = reason;
    }

    bool m_buttons_left = false;
    std::uint64_t m_press_serial = 0;
    // The first title played since the start or the last press, and the 2024
    // count before the last poll that still found it playing.
    std::uint32_t m_title = 0;
    std::uint64_t m_title_seen_serial = 0;
    // Once another title follows it without leaving the title domain: ends
    // of stream after this count are the first title's end.
    bool m_title_followed = false;
    std::uint64_t m_followed_after = 0;
    EndReason m_reason = EndReason::None;
};

}  // namespace dvdplay
