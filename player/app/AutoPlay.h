#pragma once
// The player as the desktop's play command for DVD-Video discs: a desktop
// entry "orvex.desktop" for the media type x-content/video-dvd in the user's
// applications folder, named as that type's default in the user's
// mimeapps.list. Turning it off takes the default away (another program's
// default is left alone) and removes the entry.
#include <QString>

namespace app {

inline constexpr const char* kDesktopEntryName = "orvex.desktop";
inline constexpr const char* kDvdContentType = "x-content/video-dvd";

// Writes or takes away the registration for the program at `program`;
// false when a file could not be written.
bool SetAutoPlayHandler(bool on, const QString& program);

// The program the desktop starts for a DVD through our entry: the path in
// the entry's Exec line, empty when our entry is missing or is not the DVD
// type's default.
QString AutoPlayCommand();
// Whether the player at `program` is the DVD play command; the paths are
// compared exactly, as the file system tells them apart.
bool IsAutoPlayHandler(const QString& program);

// Where the two files are ($XDG_DATA_HOME/applications, $XDG_CONFIG_HOME).
QString DesktopEntryPath();
QString MimeAppsPath();

}  // namespace app
