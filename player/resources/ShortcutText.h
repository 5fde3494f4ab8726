#pragma once
// Keyboard shortcuts stored as text in the language libraries, in the
// class library's text form: modifiers "Shift+", "Ctrl+", "Alt+" before a
// key name such as "A", "F12", "Enter" (the Return key), "PgDn", "Ins",
// "Del", "Space", "Left".
#include <QKeySequence>
#include <string_view>

namespace res {

// The key sequence of a shortcut text; empty for an empty or unknown text.
QKeySequence ShortcutFromText(std::string_view text);

}  // namespace res
