// The stand-in caption engine: reads a plain caption list and answers the
// player's commands in the order it sends them. One engine per process,
// driven from one thread.
//
// Caption list (one caption a line; '#' starts a comment line):
//   <first> <end> <row>[|<row>...]
// Positions are counted from the start sector (kSetStartSector): a caption
// stands while first <= position - start < end. Channel 1 is the only one.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cci32.h"

namespace {

struct Caption {
    std::int64_t first = 0;
    std::int64_t end = 0;
    std::vector<std::string> rows;
};

struct Engine {
    bool opened = false;
    bool started = false;
    std::vector<Caption> captions;
    std::int32_t channel = 1;
    std::int64_t start_sector = 0;
    std::int64_t position = 0;
    int shown = -1;          // index of the caption on screen, -1 none
    int next_row = 0;        // row kGetDisplayInfo gives next
    bool browser_visible = false;
    cci::BrowserRect browser{};
};

Engine g_engine;

bool load(const char* name, std::vector<Caption>& out) {
    std::ifstream file(name);
    if (!name[0] || !file) return false;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        Caption caption;
        if (!(in >> caption.first >> caption.end) || caption.end <= caption.first) continue;
        std::string text;
        std::getline(in >> std::ws, text);
        std::istringstream rows(text);
        std::string row;
        while (std::getline(rows, row, '|') && caption.rows.size() < cci::kMaxDisplayRows) caption.rows.push_back(row);
        if (!caption.rows.empty()) out.push_back(std::move(caption));
    }
    return true;
}

int caption_at(std::int64_t position) {
    const std::int64_t relative = position - g_engine.start_sector;
    for (std::size_t i = 0; i < g_engine.captions.size(); ++i) {
        const Caption& c = g_engine.captions[i];
        if (relative >= c.first && relative < c.end) return static_cast<int>(i);
    }
    return -1;
}

std::int32_t run(std::int64_t position) {
    g_engine.position = position;
    const int now = caption_at(position);
    if (now == g_engine.shown) return cci::kNothing;
    if (now < 0) {
        g_engine.shown = -1;
        return cci::kErase;
    }
    g_engine.shown = now;
    g_engine.next_row = 0;
    return cci::kDisplay;
}

void display_info(cci::TCCI_DISPLAYINFO_PARAM* info) {
    if (!info || g_engine.shown < 0) return;
    const Caption& c = g_engine.captions[static_cast<std::size_t>(g_engine.shown)];
    if (g_engine.next_row >= static_cast<int>(c.rows.size())) return;
    const int row = g_engine.next_row++;
    // The rows stand at the bottom of a 16-row screen.
    info->LinePosition = static_cast<std::uint16_t>(16 - static_cast<int>(c.rows.size()) + row);
    std::snprintf(info->Text, sizeof info->Text, "%s", c.rows[static_cast<std::size_t>(row)].c_str());
}

}  // namespace

ORVEX_EXPORT std::int32_t CCISendCommand(std::int32_t command, std::int32_t value, void* pointer) {
    Engine& e = g_engine;
    switch (command) {
    case cci::kOpen: {
        const auto* param = static_cast<const cci::TCCI_OPEN_PARAM*>(pointer);
        e = Engine{};
        if (!param) return 0;
        char name[sizeof param->FileName + 1] = {};
        std::memcpy(name, param->FileName, sizeof param->FileName);
        e.channel = param->Channel;
        e.opened = load(name, e.captions);
        return e.opened ? 1 : 0;
    }
    case cci::kClose: e = Engine{}; return 0;
    case cci::kStart: e.started = e.opened; return e.started ? 1 : 0;
    case cci::kIsChannel1: return e.opened ? 1 : 0;
    case cci::kIsChannel2: return 0;
    case cci::kSetChannel: e.channel = value; return 0;
    case cci::kSetStartSector: e.start_sector = static_cast<std::uint32_t>(value); return 0;
    case cci::kMovePosition: e.position = static_cast<std::uint32_t>(value); e.shown = -1; return 0;
    case cci::kBrowserWindow: return 0;  // no browser window of its own
    case cci::kShowBrowser: e.browser_visible = true; return 0;
    case cci::kHideBrowser: e.browser_visible = false; return 0;
    case cci::kSetBrowserRect:
        if (pointer) std::memcpy(&e.browser, pointer, sizeof e.browser);
        return 0;
    case cci::kGetBrowserRect:
        if (pointer) std::memcpy(pointer, &e.browser, sizeof e.browser);
        return 0;
    case cci::kRun: return e.started && e.channel == 1 ? run(static_cast<std::uint32_t>(value)) : cci::kNothing;
    case cci::kGetDisplayInfo: display_info(static_cast<cci::TCCI_DISPLAYINFO_PARAM*>(pointer)); return 0;
    case cci::kDisplayRows:
        return e.shown < 0 ? 0 : static_cast<std::int32_t>(e.captions[static_cast<std::size_t>(e.shown)].rows.size());
    case cci::kSkipPosition: return static_cast<std::int32_t>(e.position);
    default: return 0;
    }
}
