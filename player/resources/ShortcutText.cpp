/*
 * Converts a stored shortcut text to a one-key QKeySequence by rewriting it in Qt's portable form
 * and letting Qt parse that. The last part of the text is the key, and the parts before it must be
 * known modifiers. A part that fails makes the result empty.
 */
#include "ShortcutText.h"

#include <QString>
#include <QStringList>
#include <span>
#include <utility>

namespace res {
namespace {

// Key names whose Qt name differs.
constexpr std::pair<const char*, const char*> kKeyNames[] = {
    {"enter", "Return"}, {"pgdn", "PgDown"}, {"pgup", "PgUp"}, {"ins", "Ins"},  {"del", "Del"},
    {"bksp", "Backspace"}, {"esc", "Esc"},   {"space", "Space"}, {"tab", "Tab"},
};

constexpr std::pair<const char*, const char*> kModifiers[] = {
    {"shift", "Shift"}, {"ctrl", "Ctrl"}, {"alt", "Alt"},
};

// Ignores case. An unlisted key passes through as written for Qt to judge, while an unlisted
// modifier gives an empty string, on which the caller gives up.
QString QtName(const QString& word, bool modifier) {
    const QString lower = word.toLower();
    using Names = std::span<const std::pair<const char*, const char*>>;
    for (const auto& [ours, qt] : modifier ? Names(kModifiers) : Names(kKeyNames)) {
        if (lower == QLatin1String(ours)) return QString::fromLatin1(qt);
    }
    return modifier ? QString() : word;
}

}  // namespace

QKeySequence ShortcutFromText(std::string_view text) {
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    if (whole.isEmpty()) return {};
    // "+" alone or at the end names the plus key.
    QStringList parts = whole.split(QLatin1Char('+'));
    // "Shift++" splits into "Shift" and two empty parts; dropping one and filling the other leaves
    // "Shift" and "+".
    if (whole.endsWith(QLatin1Char('+'))) {
        parts.removeLast();
        parts.last() = QStringLiteral("+");
    }
    QString portable;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool modifier = i + 1 < parts.size();
        const QString name = QtName(parts[i].trimmed(), modifier);
        if (name.isEmpty()) return {};
        portable += name + (modifier ? QStringLiteral("+") : QString());
    }
    const QKeySequence sequence = QKeySequence::fromString(portable, QKeySequence::PortableText);
    // One key only: an unknown name comes back empty or as Qt::Key_unknown.
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) return {};
    return sequence;
}

}  // namespace res
