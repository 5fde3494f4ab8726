#pragma once
// The look of one skin: its colours and the shape of its keys.
#include <QColor>
#include <string>
#include <vector>

namespace skingen {

struct Style {
    std::string name;
    QColor panel_top, panel_bottom;  // the panel's vertical gradient
    QColor panel_edge;               // hairline around the panel and its grooves
    QColor groove;                   // recessed areas behind key groups
    QColor lcd, lcd_on, lcd_ghost;   // display background, lit and unlit segments
    QColor face_top, face_bottom;    // key faces
    QColor icon;                     // symbols on the keys
    QColor accent, accent_icon;      // pressed and "on" keys
    QColor disabled_icon;
    QColor warning;                  // the muted look
    qreal radius;                    // corner radius of the keys (large: pill keys)
    qreal lcd_radius;
    bool slanted_digits;             // italic seven-segment digits
    bool round_keys;                 // symbol keys as circles (labelled keys keep their shape)
};

// Every skin the generator knows, by name.
const std::vector<Style>& Styles();
const Style* FindStyle(const std::string& name);

}  // namespace skingen
