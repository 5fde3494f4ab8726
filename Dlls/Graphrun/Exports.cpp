// The library's three exports and its one player.
#include <memory>
#include <mutex>

#include "GraphPlayer.h"
#include "Graphrun.h"

namespace {

// Keeps at most one player, owned by g_player; callers hold a bare pointer that ends with the next
// DllClass_New or a matching DllClass_Destroy.
std::mutex g_player_mutex;
std::unique_ptr<graphrun::GraphPlayer> g_player;  // guarded by g_player_mutex

}  // namespace

ORVEX_EXPORT IGraphPlayer* DllClass_New() {
    std::unique_ptr<graphrun::GraphPlayer> previous;
    std::unique_ptr<graphrun::GraphPlayer> fresh;
    {
        std::scoped_lock lock(g_player_mutex);
        previous = std::move(g_player);
    }
    previous.reset();  // its graph ends outside the lock
    try {
        fresh = std::make_unique<graphrun::GraphPlayer>();
    } catch (...) {
        return nullptr;  // nothing leaves the library
    }
    std::scoped_lock lock(g_player_mutex);
    g_player = std::move(fresh);
    return g_player.get();
}

ORVEX_EXPORT std::int32_t DllClass_Create(IGraphPlayer** out) {
    if (!out) return 0;
    *out = DllClass_New();
    return *out ? 1 : 0;
}

ORVEX_EXPORT std::int32_t DllClass_Destroy(IGraphPlayer* player) {
    std::unique_ptr<graphrun::GraphPlayer> doomed;
    {
        std::scoped_lock lock(g_player_mutex);
        // Null, or a pointer other than the current player's, gives 0 and leaves g_player as it
        // was.
        if (!player || player != g_player.get()) return 0;
        // Only the move needs the lock; the player itself ends when doomed leaves scope, after the
        // mutex is released.
        doomed = std::move(g_player);
    }
    return 1;
}
