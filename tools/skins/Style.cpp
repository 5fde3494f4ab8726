#include "Style.h"

namespace skingen {
namespace {

QColor Hex(const char* rgb) { return QColor(QString::fromLatin1(rgb)); }

Style Make(const char* name, const char* top, const char* bottom, const char* edge, const char* groove,
           const char* lcd, const char* on, const char* ghost, const char* face_top, const char* face_bottom,
           const char* icon, const char* accent, const char* accent_icon, const char* disabled, qreal radius,
           qreal lcd_radius, bool slanted, bool round_keys = false) {
    return Style{name,       Hex(top),    Hex(bottom), Hex(edge),        Hex(groove),   Hex(lcd),
                 Hex(on),    Hex(ghost),  Hex(face_top), Hex(face_bottom), Hex(icon),   Hex(accent),
                 Hex(accent_icon), Hex(disabled), Hex("#E5484D"), radius, lcd_radius, slanted, round_keys};
}

}  // namespace

const std::vector<Style>& Styles() {
    static const std::vector<Style> styles = {
        // Dark charcoal with a cyan display.
        Make("graphite", "#2A2F37", "#1C1F25", "#0F1115", "#16181D", "#0B161B", "#5CE1E6", "#14303A",
             "#3A414D", "#2E343E", "#E6E9EF", "#1FB6C1", "#06181C", "#5A616D", 6, 8, true),
        // Light silver with pill keys and a grey-green display.
        Make("daylight", "#F3F5F8", "#D8DDE4", "#A9B1BC", "#C9D0D9", "#D5E2CF", "#1E2A1B", "#C2D2BB",
             "#FFFFFF", "#E9ECF1", "#2B3440", "#2F6FEB", "#FFFFFF", "#A3ABB6", 15, 6, false),
        // Warm near-black with square keys and an amber display.
        Make("ember", "#2B201C", "#171110", "#0A0706", "#120D0B", "#160C06", "#FFB347", "#3A2410",
             "#3D2E27", "#2F231E", "#F3E6DC", "#F0762B", "#1A0D05", "#6E5A50", 2, 2, true),
        // Deep navy with round keys and a green display.
        Make("harbour", "#15395A", "#0B2236", "#06131F", "#081A29", "#04101A", "#4BE38C", "#0E2C20",
             "#20547A", "#173F5E", "#E3F1FB", "#3FA7F0", "#04121D", "#47667F", 9, 10, false, true),
        // Plum with pink accents.
        Make("orchid", "#3D2546", "#24142A", "#12091A", "#1B0F21", "#150A19", "#FF7AC8", "#3A1A33",
             "#503459", "#3E2746", "#F6E8F9", "#C05BE0", "#FFFFFF", "#7A5F84", 12, 12, true),
        // The base skin: plain neutral grey with a classic green display.
        Make("shellface", "#5E636B", "#44484F", "#2A2D32", "#3A3D43", "#101510", "#A6E35F", "#1E2A17",
             "#6F757E", "#5A6068", "#F2F4F6", "#A6E35F", "#16200D", "#8A9098", 4, 3, false),
    };
    return styles;
}

const Style* FindStyle(const std::string& name) {
    for (const Style& style : Styles()) {
        if (style.name == name) return &style;
    }
    return nullptr;
}

}  // namespace skingen
