#pragma once
// The video window as the player keeps it: sized to the picture the video
// module reports (message 2028) and handed to the navigator as the zoom
// record through the DVD component, which places and shows the overlay.
// A window handed over after the video side opened misses that 2028; the
// window then also places itself when it sees pictures flipped hidden, as a
// window that is shown or repainted does.
#include <cstdint>

#include "Message.h"
#include "Stagehand.h"
#include "SoundDriver.h"

class TNavigator;

namespace dvdplay {

class VideoWindow {
public:
    void follow(TNavigator& nav, const platform::Message& m) { place(nav, static_cast<std::uint32_t>(m.lparam)); }
    void show_hidden(TNavigator& nav, const PictureLog& pictures);

private:
    // size: width << 16 | height; 0 keeps the window as it is.
    void place(TNavigator& nav, std::uint32_t size);

    stagehand::ZoomRecord m_zoom{};
    std::uint64_t m_hidden_seen = 0;
};

}  // namespace dvdplay
