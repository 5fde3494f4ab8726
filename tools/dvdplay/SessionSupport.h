#pragma once
// What the sessions (DVD, Video CD, media file) and the sound driver share:
// the wall clock they pace and limit a play by, how long a play may show
// nothing new before a trace says where it stands, and the frame sink's
// removal when a session ends.
#include <chrono>

#include "Overlay.h"

namespace dvdplay {

// With trace on, a play that shows and plays nothing new this long says
// where it stands.
inline constexpr double kStallReportSeconds = 5.0;

// Seconds on the monotonic clock.
inline double wall_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the session's frame sink away when the session ends, however it
// ends; with `every_picture`, the video side shows every picture while the
// session lasts (SessionOptions::every_picture).
struct FrameSinkGuard {
    explicit FrameSinkGuard(bool every_picture) : m_every_picture(every_picture) {
        if (m_every_picture) platform::SetOverlayShowsEveryPicture(true);
    }
    FrameSinkGuard(const FrameSinkGuard&) = delete;
    FrameSinkGuard& operator=(const FrameSinkGuard&) = delete;
    ~FrameSinkGuard() {
        platform::SetOverlayFrameSink({});
        if (m_every_picture) platform::SetOverlayShowsEveryPicture(false);
    }

private:
    const bool m_every_picture;
};

}  // namespace dvdplay
