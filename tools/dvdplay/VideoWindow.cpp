/*
 * Turns a packed picture size into equal source and destination rectangles for the navigator,
 * sending nothing before the first usable size; show_hidden does so once for each change it sees
 * in the hidden count.
 */
#include "VideoWindow.h"

#include "Navgator.h"

namespace dvdplay {

void VideoWindow::show_hidden(TNavigator& nav, const PictureLog& pictures) {
    const std::uint64_t hidden = pictures.hidden.load();
    if (hidden == m_hidden_seen) return;
    m_hidden_seen = hidden;
    place(nav, pictures.hidden_size.load());
}

void VideoWindow::place(TNavigator& nav, std::uint32_t size) {
    const std::int32_t width = static_cast<std::int32_t>(size >> 16), height = static_cast<std::int32_t>(size & 0xFFFF);
    if (width > 0 && height > 0) m_zoom.Source = m_zoom.Dest = orvex::Rect{0, 0, width, height};
    if (m_zoom.Dest.width() > 0) nav.UpdateWindow(&m_zoom);
}

}  // namespace dvdplay
