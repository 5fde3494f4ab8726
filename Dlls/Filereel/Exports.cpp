// The library's three exports and its one player.
#include <memory>
#include <mutex>

#include "FilePlayer.h"

namespace {

// Keeps one FilePlayer for the whole process and hands out plain pointers to it. The library keeps
// ownership, and the mutex guards its creation and removal, so repeated creation calls get the
// same object until it is destroyed.
std::mutex g_player_mutex;
std::unique_ptr<filereel::FilePlayer> g_player;

}  // namespace

ORVEX_EXPORT filereel::IFilePlayer* DvdFP_New() {
    std::scoped_lock lock(g_player_mutex);
    if (!g_player) {
        try {
            g_player = std::make_unique<filereel::FilePlayer>();
        } catch (...) {
            return nullptr;  // nothing leaves the library
        }
    }
    return g_player.get();
}

ORVEX_EXPORT orvex::ResultCode DvdFP_Create(filereel::IFilePlayer** out) {
    if (!out) return filereel::kNoObject;
    *out = DvdFP_New();
    if (!*out) return filereel::kNoObject;
    return (*out)->GetLastError();
}

ORVEX_EXPORT orvex::ResultCode DvdFP_Destroy(void*) {
    std::unique_ptr<filereel::FilePlayer> player;
    {
        // Only the move happens under the lock; the destructor, which joins the sending thread,
        // runs at return.
        std::scoped_lock lock(g_player_mutex);
        player = std::move(g_player);
    }
    return 0;
}
