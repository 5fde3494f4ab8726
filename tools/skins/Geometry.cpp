#include "Geometry.h"

#include <string>

namespace skingen {
namespace {

constexpr int kMargin = 14;
constexpr int kWidth = 600;
constexpr int kHeight = 222;

}  // namespace

PanelPlan MakePanelPlan() {
    PanelPlan plan;
    plan.panel = QSize(kWidth, kHeight);
    auto& c = plan.controls;
    auto put = [&c](const char* name, int x, int y, int w, int h) { c[name] = QRect(x, y, w, h); };

    // Top bar: logo left, window buttons right.
    plan.top_bar = QRect(0, 0, kWidth, 44);
    put("CompanyLogo", kMargin, 6, 132, 32);
    const int small = 26, small_gap = 6;
    int x = kWidth - kMargin - 4 * small - 3 * small_gap;
    for (const char* name : {"BtnHelp", "BtnConfig", "BtnMinimize", "BtnPower"}) {
        put(name, x, 10, small, 24);
        x += small + small_gap;
    }

    // The display window.
    plan.lcd = QRect(kMargin, 50, 332, 96);
    const int lx = plan.lcd.x(), ly = plan.lcd.y();
    put("LedDiscType", lx + 10, ly + 8, 60, 16);
    put("LedTitle", lx + 80, ly + 10, 34, 12);
    put("LedTitle10", lx + 116, ly + 8, 11, 16);
    put("LedTitle01", lx + 128, ly + 8, 11, 16);
    put("LedPart", lx + 148, ly + 10, 52, 12);
    put("LedPart10", lx + 202, ly + 8, 11, 16);
    put("LedPart01", lx + 214, ly + 8, 11, 16);
    put("LedRepeat", lx + 236, ly + 10, 86, 12);
    // Time: hh:mm:ss with room for the colons between the pairs.
    const int digit_w = 24, digit_h = 40, pair_gap = 4, colon = 16;
    const char* time[] = {"LedHour10", "LedHour01", "LedMinute10", "LedMinute01", "LedSecond10", "LedSecond01"};
    x = lx + 12;
    for (int i = 0; i < 6; ++i) {
        put(time[i], x, ly + 30, digit_w, digit_h);
        x += digit_w + (i % 2 == 0 ? pair_gap : colon);
    }
    // Volume beside the time; the mute marker lies over the gauge.
    put("LedVolumeGauge", lx + 222, ly + 56, 100, 10);
    put("FrameMute", lx + 222, ly + 56, 100, 10);
    // Streams along the bottom of the display.
    const int sy = ly + 76;
    put("LedLanguage", lx + 10, sy + 1, 40, 12);
    put("LedLanguage1", lx + 52, sy, 10, 14);
    put("LedLanguage2", lx + 63, sy, 10, 14);
    put("LedLanguageNumber", lx + 76, sy, 16, 14);
    put("LedSubpicture", lx + 104, sy + 1, 58, 12);
    put("LedSubpicture1", lx + 164, sy, 10, 14);
    put("LedSubpicture2", lx + 175, sy, 10, 14);
    put("LedSubpictureNumber", lx + 188, sy, 16, 14);
    put("LedAngle", lx + 218, sy + 1, 44, 12);
    put("LedAngleNumber", lx + 264, sy, 10, 14);

    // DVD menu buttons: menu keys, the cursor cross, stream keys.
    const int nx = lx + plan.lcd.width() + 14, ny = ly;
    plan.navigation = QRect(nx, ny, 150, 92);
    const char* menu_keys[] = {"BtnTitle", "BtnMenu", "BtnResume", "BtnReturn"};
    for (int i = 0; i < 4; ++i) put(menu_keys[i], nx, ny + i * 24, 60, 20);
    const int cross_x = nx + 68, cell_w = 26, cell_h = 28, cell_gap = 2;
    put("BtnUp", cross_x + cell_w + cell_gap, ny, cell_w, cell_h);
    put("BtnLeft", cross_x, ny + 32, cell_w, cell_h);
    put("BtnSelect", cross_x + cell_w + cell_gap, ny + 32, cell_w, cell_h);
    put("BtnRight", cross_x + 2 * (cell_w + cell_gap), ny + 32, cell_w, cell_h);
    put("BtnDown", cross_x + cell_w + cell_gap, ny + 64, cell_w, cell_h);
    const int sx = kWidth - kMargin - 70;
    const char* stream_keys[] = {"BtnLanguage", "BtnSubpicture", "BtnAngle", "BtnCci"};
    for (int i = 0; i < 4; ++i) put(stream_keys[i], sx, ny + i * 24, 70, 20);

    // Video CD: number keys over the menu buttons (1-4, 5-8, 9 0 10+).
    // They tile the menu area without gaps, so nothing of the DVD keys
    // below shows; each key's face is inset within its tile.
    const int col_x[] = {nx, nx + 38, nx + 76, nx + 114, nx + 150};
    const int row_y[] = {ny, ny + 31, ny + 62, ny + 92};
    const int order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
    for (int i = 0; i < 10; ++i) {
        const int col = i % 4, row = i / 4;
        const std::string name = "VcdBtn" + std::to_string(order[i]);
        put(name.c_str(), col_x[col], row_y[row], col_x[col + 1] - col_x[col], row_y[row + 1] - row_y[row]);
    }
    put("VcdBtn10", col_x[2], row_y[2], col_x[4] - col_x[2], row_y[3] - row_y[2]);
    // Loop lies over the subtitle key, return over the angle key.
    c["VcdBtnLoop"] = c["BtnSubpicture"];
    c["VcdBtnReturn"] = c["BtnAngle"];

    // Position slider across the panel.
    put("Slider", kMargin, 156, kWidth - 2 * kMargin, 16);
    plan.knob = QSize(14, 16);

    // Transport and volume along the bottom.
    const int by = 180, bh = 30;
    plan.transport = QRect(kMargin - 4, by - 4, 420, bh + 8);
    x = kMargin;
    const std::pair<const char*, int> transport[] = {
        {"BtnPrevious", 40}, {"BtnBackwardScan", 40}, {"BtnPlay", 54}, {"BtnPause", 40}, {"BtnStop", 40},
        {"BtnSlowForward", 40}, {"BtnForwardScan", 40}, {"BtnNext", 40}};
    for (const auto& [name, w] : transport) {
        put(name, x, by, w, bh);
        x += w + 6;
    }
    put("BtnEject", x + 8, by, 40, bh);
    plan.transport.setRight(x + 8 + 40 + 3);
    const int vx = kWidth - kMargin - (3 * 36 + 2 * 6);
    plan.volume = QRect(vx - 4, by - 4, 3 * 36 + 2 * 6 + 8, bh + 8);
    put("BtnVolumeDown", vx, by, 36, bh);
    put("BtnVolumeUp", vx + 42, by, 36, bh);
    put("BtnMute", vx + 84, by, 36, bh);

    // The panel itself and the slider's knob are not placed.
    put("MainCtrlImage", 0, 0, kWidth, kHeight);
    return plan;
}

}  // namespace skingen
