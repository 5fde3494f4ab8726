#pragma once
// Words for what went wrong when a session cannot start: the result code
// with the library it comes from and its meaning, and what about the disc
// or the request caused it where the driver can tell.
#include <cstdint>
#include <string>

namespace dvdplay {

// "0x20008 (Helmsman: no readable VIDEO_TS.IFO, .INF or .BUP)"; unknown
// codes name their library family only.
std::string describe_result(std::uint32_t code);

// Helmsman_Create's failure for `disc` (an image, a folder or a device
// node) declared as drive `drive`.
std::string describe_create_failure(std::uint32_t code, const std::string& disc, char drive);

struct PlayRequest {
    std::uint32_t title = 0;
    std::uint32_t chapter = 0;
    std::uint32_t titles = 0;    // the disc's count (0: unknown)
    std::uint32_t chapters = 0;  // the title's count (0: unknown)
    std::int32_t domain = 0;     // the navigator's domain when it refused
};
// TitlePlay's or PartOfTitlePlay's failure; code 0 for a request the DVD
// component turned down without asking the navigator.
std::string describe_play_failure(std::uint32_t code, const PlayRequest& request);

// An error the engines reported during the play of `disc`, with what the
// driver can tell about its cause (for a folder whose title set cannot be
// read: which of its files are missing, empty or unreadable).
std::string describe_engine_error(std::uint32_t code, const std::string& disc);

// Why a library of the chain does not load, searched for as the engines
// search for it: the loader's own message, or empty when it loads.
std::string library_load_problem(const std::string& name);

}  // namespace dvdplay
