/*
 * Maps the companion's numeric codes to panel commands through one constant table, which both the
 * full listing and the single lookup read.
 */
#include "CompanionCommands.h"

namespace app {
namespace {

using C = Command;

// Each code appears once. The number buttons' codes do not follow their digits (73 gives 0, 19
// gives 1, 8 gives 8), so a digit cannot be computed from its code.
constexpr CompanionCode kCodes[] = {
    {2, {C::SwitchFocus}},
    {4, {C::Mute}},
    {5, {C::VolumeDown}},
    {6, {C::RootMenu}},
    {10, {C::ToggleFullScreen}},
    {14, {C::Exit}},
    {22, {C::AudioLanguageButton}},
    {23, {C::Stop}},
    {24, {C::BackwardScan, 4}},
    {25, {C::ForwardScan, 4}},
    {27, {C::Pause}},
    {28, {C::Cursor, kMoveLeft}},
    {29, {C::Cursor, kMoveDown}},
    {30, {C::GoUp}},
    {31, {C::Previous}},
    {64, {C::TitleMenu}},
    {68, {C::Cursor, kMoveUp}},
    {69, {C::VolumeUp}},
    {72, {C::Cursor, kMoveRight}},
    {80, {C::AngleButton}},
    {81, {C::ShowHelp}},
    {84, {C::SubpictureButton}},
    {89, {C::SlowForward}},
    {92, {C::Play}},
    {93, {C::Next}},
    // The number buttons, 0 to 9.
    {73, {C::Number, 0}},
    {19, {C::Number, 1}},
    {16, {C::Number, 2}},
    {17, {C::Number, 3}},
    {15, {C::Number, 4}},
    {12, {C::Number, 5}},
    {13, {C::Number, 6}},
    {11, {C::Number, 7}},
    {8, {C::Number, 8}},
    {9, {C::Number, 9}},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const CompanionCode> CompanionCodes() { return kCodes; }

std::optional<CommandCall> CompanionCommand(int code) {
    for (const CompanionCode& entry : kCodes)
        if (entry.code == code) return entry.call;
    // An empty result keeps an unknown code distinct from Number with argument 0.
    return std::nullopt;
}

}  // namespace app
