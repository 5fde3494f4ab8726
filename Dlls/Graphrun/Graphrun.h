#pragma once
// Graphrun: the media-graph player. Plays a media file or a DVD-Video volume
// through GStreamer (playbin; the DVD through its DVD source bin) behind
// IGraphPlayer (common/IGraphPlayer.h). One player per process; it has no
// thread of its own: the graph posts platform::kMessageGraphEvent to the owner window
// and the owner answers with IGraphPlayer::HandleGraphEvent.
//
// A machine without GStreamer's playbin (or, for a DVD, its DVD source bin)
// gets the "not installed properly" box when a graph is to be built, and
// Play fails; nothing else changes.
#include <cstdint>

#include "Export.h"
#include "IGraphPlayer.h"

// One more event code HandleGraphEvent may store: in DVD mode the set of
// operations the disc allows now has changed (a menu's buttons appeared or
// went); the player has refreshed its prohibited-operations mask.
inline constexpr std::int32_t kGraphEventValidOperationsChange = 277;

ORVEX_EXPORT IGraphPlayer* DllClass_New();
ORVEX_EXPORT std::int32_t DllClass_Create(IGraphPlayer** out);
ORVEX_EXPORT std::int32_t DllClass_Destroy(IGraphPlayer* player);
