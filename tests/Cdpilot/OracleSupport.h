#pragma once
// Fixture paths and the drive letters the tests bind to the images.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Settings.h"

namespace cdpilot::test {

inline std::string fixture(const std::string& relative) {
    const char* root = std::getenv("ORVEX_FIXTURES");
    return std::string(root ? root : "fixtures") + "/" + relative;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// P: Video CD 2.0, Q: Video CD 1.1, S: Super Video CD; without a CDI
// folder: R a Video CD 1.1, T a Video CD 2.0, U a Super Video CD.
inline void bind_fixture_drives() {
    const std::string drives = "P=" + fixture("vcdnav/pbc.cue") + ";Q=" + fixture("vcdnav/vcd11.cue") +
                               ";S=" + fixture("vcdnav/svcd.cue") + ";R=" + fixture("vcdplain/vcd11.cue") +
                               ";T=" + fixture("vcd/vcd.cue") + ";U=" + fixture("vcdplain/svcd.cue");
    platform::settings().set(platform::Setting::Drives, drives);
    platform::settings().set(platform::Setting::OpticalDevices, "");
}

}  // namespace cdpilot::test
