#pragma once
// Where every control sits on the panel and how big one frame of it is.
// All skins share this plan; their looks differ in colour and shape.
#include <QRect>
#include <QSize>
#include <map>
#include <string>

namespace skingen {

struct PanelPlan {
    QSize panel;
    std::map<std::string, QRect> controls;  // by control name: position and frame size
    QSize knob;                             // the slider's knob
    QRect lcd;                              // the display window behind the LED controls
    QRect navigation;                       // the DVD menu buttons (covered by the Video CD numbers)
    QRect transport;                        // the groove behind the transport buttons
    QRect volume;                           // the groove behind the volume buttons
    QRect top_bar;                          // the strip with the logo and window buttons
};

PanelPlan MakePanelPlan();

}  // namespace skingen
