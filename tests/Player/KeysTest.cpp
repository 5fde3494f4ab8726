// The hidden form's keys, read from the English language library: which
// action each key belongs to, what it makes the panel do in each state,
// that every key pressed in a player window gives exactly one command, and
// the companion program's command codes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "Bmanimate.h"
#include "CompanionCommands.h"
#include "LanguageChoice.h"
#include "Library.h"
#include "MainCtrl.h"
#include "MainForm.h"
#include "MainMenus.h"
#include "PanelFixture.h"

namespace {

using app::ActionId;
using app::Command;
using app::CommandCall;
using app::PlayerContext;

// Builds the path from the program's own folder, so the tests need the US English library next to
// the test program. A failed load is left to the caller, which tests the pointer for null before
// using it.
std::unique_ptr<platform::Library> EnglishLibrary() {
    const std::string path =
        platform::program_folder() + "/" + res::LanguageLibraryName(res::kLanguageEnglishUs);
    return platform::Library::load(path);
}

// Modifiers default to none, so a plain letter needs one argument. A keypad key must be given
// Qt::KeypadModifier explicitly, as the rows for keypad Enter and keypad 5 do.
QKeyCombination Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeyCombination(modifiers, key);
}

// The states a key is judged in.
const PlayerContext kDvdMenu{app::kMediaDvd, true, true, true};
// Differs from kDvdMenu in a single flag. Where the two give different commands for one key, as
// for Left, that flag alone decides.
const PlayerContext kDvdPlaying{app::kMediaDvd, true, false, true};
// No medium and every flag off: a key that still gives a command here, such as Delete or F1, does
// not depend on a running medium.
const PlayerContext kStopped{app::kMediaNone, false, false, false};
const PlayerContext kVcd20{app::kMediaVcd20, true, false, true};
// The same flags as kVcd20 with another media type, so the rows for digit 5 show that the type
// alone makes the difference.
const PlayerContext kVcd11{app::kMediaVcd11, true, false, true};

// Turns a routing result into text for failure messages. The argument is printed as well, because
// two results can share a command and differ only there: a scan at 2 and a scan at 4 are not
// equal.
std::string Describe(const std::optional<CommandCall>& call) {
    if (!call) return "nothing";
    return std::string(app::CommandName(call->command)) + "(" + std::to_string(call->argument) + ")";
}

// A form with the English keys applied, whose commands are recorded instead of carried out. The
// library is declared before the form, so it is destroyed after it; the form is handed only a raw
// pointer to it.
struct EnglishForm : ::testing::Test {
    std::unique_ptr<platform::Library> library = EnglishLibrary();
    app::TMainForm form;
    // Filled by the command sink in the order the commands arrive. It is not emptied between key
    // presses, so a test that counts the commands of one press must clear it first.
    std::vector<CommandCall> commands;
    // The state the form sees for pressed keys and triggered actions. Assigning to it is enough to
    // change the state, because the callback set in SetUp reads it anew on each call.
    PlayerContext context = kDvdPlaying;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests of this fixture
        // can rely on a loaded library.
        ASSERT_NE(library, nullptr) << platform::last_library_error();
        form.ApplyLanguageResources(library.get());
        form.SetCommandSink([this](const CommandCall& call) { commands.push_back(call); });
        form.SetContext([this] { return context; });
    }
};

TEST_F(EnglishForm, KeysComeFromTheLanguageLibraryAndTheFormsOwnKeys) {
    struct Row {
        const char* action;
        const char* key;  // portable text; empty: no key
    };
    // Some keys stand here twice: Return for ActionPlay and ActionSelect, Left and Right for the
    // volume and the cursor actions. Each action shows its key as its shortcut even when another
    // action owns that key for routing.
    const Row rows[] = {
        {"ActionMute", "Del"}, {"ActionHelp", "F1"}, {"ActionPlay", "Return"}, {"ActionStop", "O"},
        {"ActionPause", "P"}, {"ActionNext", "PgDown"}, {"ActionPrevious", "PgUp"}, {"ActionForwardScan", "F"},
        {"ActionBackwardScan", "B"}, {"ActionSlowForward", "Shift+F"}, {"ActionResetDisc", "Ctrl+D"},
        {"ActionPlayFile", "Ctrl+F"}, {"ActionConfig", "F2"}, {"ActionAbout", ""}, {"ActionExit", "Alt+F4"},
        {"ActionMinimize", "Ctrl+M"}, {"ActionTitleMenu", "T"}, {"ActionRootMenu", "M"}, {"ActionUp", "Up"},
        {"ActionDown", "Down"}, {"ActionLeft", "Left"}, {"ActionRight", "Right"}, {"ActionSelect", "Return"},
        {"ActionResume", "R"}, {"ActionGoUp", "N"}, {"ActionStep", "F12"}, {"ActionFullScreen", "Space"},
        {"ActionVolumeUp", "Right"}, {"ActionVolumeDown", "Left"}, {"ActionEject", "Ins"}, {"ActionWeb", ""},
        {"ActionChapterMenu", ""}, {"ActionAudioMenu", ""}, {"ActionSubpictureMenu", ""}, {"ActionAngleMenu", ""},
        {"MenuLanguage", "L"}, {"MenuSubpicture", "S"}, {"MenuAngle", "A"}, {"MenuCapture", "F3"},
        {"MenuOriginalSize", ""}, {"MenuFastForward", ""}, {"MenuNumber0", "0"}, {"MenuNumber7", "7"},
    };
    for (const Row& row : rows) {
        // The action is looked up by its object name. The assertion ends the test on an unknown
        // name, before the null pointer would be used in the next check.
        QAction* action = form.Action(row.action);
        ASSERT_NE(action, nullptr) << row.action;
        // Portable text spells keys the same way on every platform and in every locale, which lets
        // the table hold plain strings. An action without a shortcut gives an empty text and so
        // matches the empty entries.
        EXPECT_EQ(action->shortcut().toString(QKeySequence::PortableText), QString(row.key)) << row.action;
    }
    EXPECT_EQ(form.Action("ActionHelp")->text(), "Help") << "the hint text replaces the caption text";
    EXPECT_EQ(form.Action("ActionPlay")->toolTip(), "Play");
    EXPECT_EQ(form.Action("ActionVolumeDown")->toolTip(), "Volume down");
    EXPECT_EQ(form.Action("ActionResetDisc")->text(), "Play disc");
    EXPECT_EQ(form.Action("ActionStep")->text(), "Frame advance");
    EXPECT_EQ(form.Action("ActionResume")->text(), "Resume") << "no text: the form's own caption";
}

// Uses no fixture, since EnglishForm would apply the English library first. A null library is
// valid input: keys the library would supply stay empty, while Ctrl+F is still there because the
// form sets it itself.
TEST(MainFormKeys, WithoutALanguageLibraryOnlyTheFormsOwnKeysRemain) {
    app::TMainForm form;
    form.ApplyLanguageResources(nullptr);
    EXPECT_TRUE(form.Action("ActionPlay")->shortcut().isEmpty());
    EXPECT_TRUE(form.Action("ActionVolumeDown")->shortcut().isEmpty());
    EXPECT_EQ(form.Action("ActionPlayFile")->shortcut(), QKeySequence("Ctrl+F"));
    // With no action claiming Return, routing gives no command even for a playing DVD, where the
    // English keys would give Play.
    EXPECT_EQ(form.Route(Key(Qt::Key_Return), kDvdPlaying), std::nullopt);
    EXPECT_EQ(form.Route(Key(Qt::Key_F, Qt::ControlModifier), kStopped), CommandCall{Command::PlayFile});
}

// Calls Route directly with the state of each row, so neither key events nor the fixture's context
// and sink take part. How a real key press gets to Route is covered by the test that presses the
// keys in a window.
TEST_F(EnglishForm, KeysRouteByTheStateOfThePlayer) {
    using C = Command;
    struct Row {
        QKeyCombination key;
        PlayerContext context;
        // An empty optional means that the key must give no command in this state.
        std::optional<CommandCall> expected;
    };
    const Row rows[] = {
        // Enter plays everywhere; playing a DVD selects its highlighted button.
        {Key(Qt::Key_Return), kDvdMenu, CommandCall{C::Play}},
        {Key(Qt::Key_Return), kDvdPlaying, CommandCall{C::Play}},
        {Key(Qt::Key_Return), kStopped, CommandCall{C::Play}},
        {Key(Qt::Key_Enter, Qt::KeypadModifier), kDvdPlaying, CommandCall{C::Play}},
        // Left and Right are the volume, except in a DVD menu.
        {Key(Qt::Key_Left), kDvdMenu, CommandCall{C::Cursor, app::kMoveLeft}},
        {Key(Qt::Key_Right), kDvdMenu, CommandCall{C::Cursor, app::kMoveRight}},
        {Key(Qt::Key_Left), kDvdPlaying, CommandCall{C::VolumeDown}},
        {Key(Qt::Key_Right), kDvdPlaying, CommandCall{C::VolumeUp}},
        {Key(Qt::Key_Left), kStopped, CommandCall{C::VolumeDown}},
        {Key(Qt::Key_Right), kVcd20, CommandCall{C::VolumeUp}},
        {Key(Qt::Key_Up), kDvdMenu, CommandCall{C::Cursor, app::kMoveUp}},
        {Key(Qt::Key_Down), kDvdMenu, CommandCall{C::Cursor, app::kMoveDown}},
        // Transport keys.
        {Key(Qt::Key_O), kDvdPlaying, CommandCall{C::StopAnnounced}},
        {Key(Qt::Key_P), kDvdPlaying, CommandCall{C::Pause}},
        {Key(Qt::Key_PageDown), kDvdPlaying, CommandCall{C::Next}},
        {Key(Qt::Key_PageUp), kDvdPlaying, CommandCall{C::Previous}},
        {Key(Qt::Key_F), kDvdPlaying, CommandCall{C::ForwardScan, 2}},
        {Key(Qt::Key_B), kDvdPlaying, CommandCall{C::BackwardScan, 2}},
        {Key(Qt::Key_F, Qt::ShiftModifier), kDvdPlaying, CommandCall{C::SlowForward}},
        {Key(Qt::Key_F12), kDvdPlaying, CommandCall{C::Step}},
        {Key(Qt::Key_T), kDvdPlaying, CommandCall{C::TitleMenu}},
        {Key(Qt::Key_M), kDvdPlaying, CommandCall{C::RootMenu}},
        {Key(Qt::Key_R), kDvdPlaying, CommandCall{C::Resume}},
        {Key(Qt::Key_N), kDvdPlaying, CommandCall{C::GoUp}},
        {Key(Qt::Key_Delete), kStopped, CommandCall{C::Mute}},
        {Key(Qt::Key_Insert), kStopped, CommandCall{C::Eject}},
        {Key(Qt::Key_F1), kStopped, CommandCall{C::ShowHelp}},
        {Key(Qt::Key_F2), kStopped, CommandCall{C::ShowConfig}},
        {Key(Qt::Key_M, Qt::ControlModifier), kStopped, CommandCall{C::Minimize}},
        {Key(Qt::Key_D, Qt::ControlModifier), kStopped, CommandCall{C::ResetDisc}},
        {Key(Qt::Key_F4, Qt::AltModifier), kStopped, CommandCall{C::Exit}},
        // Space toggles full screen while the video window is shown.
        {Key(Qt::Key_Space), kDvdPlaying, CommandCall{C::ToggleFullScreen}},
        {Key(Qt::Key_Space), kStopped, std::nullopt},
        // The stream keys work on a started medium only.
        {Key(Qt::Key_L), kDvdPlaying, CommandCall{C::AudioLanguageButton}},
        {Key(Qt::Key_S), kDvdPlaying, CommandCall{C::SubpictureButton}},
        {Key(Qt::Key_A), kDvdPlaying, CommandCall{C::AngleButton}},
        {Key(Qt::Key_L), kStopped, std::nullopt},
        // Digits pick Video CD 2.0 selections and nothing else.
        {Key(Qt::Key_5), kVcd20, CommandCall{C::Number, 5}},
        {Key(Qt::Key_0), kVcd20, CommandCall{C::Number, 0}},
        {Key(Qt::Key_5, Qt::KeypadModifier), kVcd20, CommandCall{C::Number, 5}},
        {Key(Qt::Key_5), kVcd11, std::nullopt},
        {Key(Qt::Key_5), kDvdPlaying, std::nullopt},
        // Keys of items that do nothing, and keys nobody owns.
        {Key(Qt::Key_F3), kDvdPlaying, std::nullopt},
        {Key(Qt::Key_X), kDvdPlaying, std::nullopt},
        {Key(Qt::Key_P, Qt::ControlModifier), kDvdPlaying, std::nullopt},
    };
    // The check is not fatal, so one run reports all rows that differ. The second call to Route
    // stands in the message and is evaluated only when the check fails.
    for (const Row& row : rows)
        EXPECT_EQ(form.Route(row.key, row.context), row.expected)
            << QKeySequence(row.key).toString().toStdString() << " in media " << row.context.media_type
            << (row.context.in_dvd_menu ? " menu" : "") << " gave " << Describe(form.Route(row.key, row.context));
}

// The Left key belongs to VolumeDown, but in a DVD menu it is turned into a cursor move. Disabling
// the volume action must stop the first use and leave the second alone.
TEST_F(EnglishForm, ADisabledActionTakesItsKeyAndDoesNothing) {
    // No mixer: the volume actions are off, yet a DVD menu's cursor still moves.
    form.Action("ActionVolumeDown")->setEnabled(false);
    form.Action("ActionPause")->setEnabled(false);
    // ActionLeft has the same key and is still enabled, yet the key does not fall through to it: a
    // disabled owner ends the search with no command.
    EXPECT_EQ(form.Route(Key(Qt::Key_Left), kDvdPlaying), std::nullopt);
    EXPECT_EQ(form.Route(Key(Qt::Key_Left), kDvdMenu), (CommandCall{Command::Cursor, app::kMoveLeft}));
    EXPECT_EQ(form.Route(Key(Qt::Key_P), kDvdPlaying), std::nullopt);
    EXPECT_EQ(form.Router().Owner(Key(Qt::Key_P)), ActionId::Pause) << "the key stays the action's";
}

TEST_F(EnglishForm, OnlyTheKeysSharedOnPurposeAreShared) {
    std::vector<std::pair<ActionId, ActionId>> shared;
    // Shadowed lists each action that lost its key together with that key. Looking up the key's
    // owner makes pairs of loser and winner, such as Left and VolumeDown. The owner is
    // dereferenced unchecked, because a key can be lost only to an action that has it.
    for (const auto& [id, key] : form.Router().Shadowed()) shared.emplace_back(id, *form.Router().Owner(key));
    const std::vector<std::pair<ActionId, ActionId>> expected = {
        {ActionId::Left, ActionId::VolumeDown}, {ActionId::Right, ActionId::VolumeUp},
        {ActionId::Select, ActionId::Play}};
    // Sorting makes the comparison independent of the order in which the losses were recorded.
    // Only this list is sorted, so a new entry in the expected list must be put in at its place by
    // ActionId value.
    std::sort(shared.begin(), shared.end());
    EXPECT_EQ(shared, expected);
}

// Every key of every action, pressed in a watched window, gives one command
// (or, for items that do nothing, none), never the silence of an ambiguous
// shortcut; in another window the keys are that window's own.
TEST_F(EnglishForm, EveryKeyPressedInAPlayerWindowGivesOneCommand) {
    QWidget window;
    // The keys are sent to a child that has the focus, not to the window itself, so this also
    // shows that watching a window covers the widgets inside it.
    auto* button = new QPushButton("focus", &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    button->setFocus();
    // Only windows passed to WatchKeys hand their keys to the form; the dialog further down is
    // left out on purpose.
    form.WatchKeys(&window);
    const PlayerContext contexts[] = {kDvdMenu, kDvdPlaying, kStopped, kVcd20};
    int pressed = 0;
    for (const PlayerContext& state : contexts) {
        // The form reads this member when the key arrives, while Route below is given the state
        // directly. Both must be the same state, or the two results could not be compared.
        context = state;
        for (const app::ActionEntry& entry : app::ActionTable()) {
            const QKeySequence sequence = form.Action(entry.id)->shortcut();
            // Actions without a key, such as ActionAbout, have nothing to press, and taking the
            // first combination of an empty sequence would be invalid.
            if (sequence.isEmpty()) continue;
            const QKeyCombination key = sequence[0];
            commands.clear();
            QTest::keyClick(button, key.key(), key.keyboardModifiers());
            ++pressed;
            // The expectation comes from the router itself. This loop therefore checks that the
            // press arrives exactly once, and the table of KeysRouteByTheStateOfThePlayer checks
            // that the command is the right one.
            const std::optional<CommandCall> expected = form.Route(key, state);
            const std::string name = sequence.toString().toStdString() + " of " + entry.name;
            // Comparing the size catches a key handled twice as well as one that is lost. It must
            // be fatal, since front() below needs an entry.
            ASSERT_EQ(commands.size(), expected ? 1u : 0u) << name;
            if (expected) {
                EXPECT_EQ(commands.front(), *expected) << name;
            }
        }
    }
    // Keeps the loop from passing without having tested anything: over four states more than 120
    // presses are needed, which means more than 30 actions with a key in each state.
    EXPECT_GT(pressed, 4 * 30);

    // Enter, the key play and select share, plays once.
    context = kDvdMenu;
    commands.clear();
    // This press goes to the window and not to the button, so both targets are covered.
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands.front(), CommandCall{Command::Play});

    // A dialog's line edit keeps its letters.
    QWidget dialog;
    auto* edit = new QLineEdit(&dialog);
    dialog.show();
    commands.clear();
    // P and O are the keys of pause and stop. In this unwatched window they must end up as text in
    // the edit and leave the command list empty.
    QTest::keyClicks(edit, "PO");
    EXPECT_EQ(edit->text(), "PO");
    EXPECT_TRUE(commands.empty());
}

// Four triggers give three commands. In the DVD menu volume up becomes a cursor move to the right,
// just like the Right key, and number 3 gives nothing; after the switch to Video CD 2.0 the same
// number item gives Number with 3.
TEST_F(EnglishForm, MenuClicksRunTheSameCommandsAsTheKeys) {
    context = kDvdMenu;
    form.Action("ActionVolumeUp")->trigger();
    form.Action("ActionChapterMenu")->trigger();
    form.Action("MenuNumber3")->trigger();
    context = kVcd20;
    form.Action("MenuNumber3")->trigger();
    const std::vector<CommandCall> expected = {
        {Command::Cursor, app::kMoveRight}, {Command::MenuCall, app::kMenuChapter}, {Command::Number, 3}};
    EXPECT_EQ(commands, expected);
}

TEST(MainFormMenus, TheHiddenMainMenuCarriesTheKeyOwningItems) {
    app::TMainForm form;
    QStringList titles;
    // Each top-level entry must have a submenu, because its menu pointer is used unchecked. Object
    // names are compared instead of captions, so the language does not matter.
    for (QAction* item : form.MainMenu().actions()) titles << item->menu()->objectName();
    EXPECT_EQ(titles, QStringList({"ShortCut1", "Volume1", "DVDMenu1", "Overlay1", "Extended1", "VCD201"}));
    QStringList vcd;
    // The last top-level menu is VCD201, as the list just checked shows. Its ten items run from 1
    // to 9 and end with 0, like the keys of a keyboard.
    for (QAction* item : form.MainMenu().actions().back()->menu()->actions()) vcd << item->objectName();
    EXPECT_EQ(vcd.size(), 10);
    EXPECT_EQ(vcd.front(), "MenuNumber1");
    EXPECT_EQ(vcd.back(), "MenuNumber0");
    // The volume items come before the cursor actions, so they own Left and Right.
    const auto order = app::KeyClaimOrder();
    // Gives the position of an action in the claim order. A smaller position means an earlier
    // claim, and the earlier claim keeps a shared key.
    const auto at = [&](ActionId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    EXPECT_LT(at(ActionId::VolumeDown), at(ActionId::Left));
    // Both actions have Return, so this order is what makes Enter arrive as Play.
    EXPECT_LT(at(ActionId::Play), at(ActionId::Select));
    EXPECT_EQ(order.size(), static_cast<size_t>(app::kActionCount)) << "each action claims once";
}

TEST(CompanionCodes, EachCodeRunsItsCommandAndOthersNothing) {
    using C = Command;
    // The codes do not mirror the keys in every detail: the scan codes 24 and 25 ask for speed 4
    // where B and F ask for 2, and code 23 gives Stop where the O key gives StopAnnounced. The
    // last seven rows are numbers without a command, among them a negative one and one far above
    // the rest.
    const std::pair<int, std::optional<CommandCall>> rows[] = {
        {2, CommandCall{C::SwitchFocus}},        {4, CommandCall{C::Mute}},
        {5, CommandCall{C::VolumeDown}},         {6, CommandCall{C::RootMenu}},
        {10, CommandCall{C::ToggleFullScreen}},  {14, CommandCall{C::Exit}},
        {22, CommandCall{C::AudioLanguageButton}}, {23, CommandCall{C::Stop}},
        {24, CommandCall{C::BackwardScan, 4}},   {25, CommandCall{C::ForwardScan, 4}},
        {27, CommandCall{C::Pause}},             {28, CommandCall{C::Cursor, app::kMoveLeft}},
        {29, CommandCall{C::Cursor, app::kMoveDown}}, {30, CommandCall{C::GoUp}},
        {31, CommandCall{C::Previous}},          {64, CommandCall{C::TitleMenu}},
        {68, CommandCall{C::Cursor, app::kMoveUp}}, {69, CommandCall{C::VolumeUp}},
        {72, CommandCall{C::Cursor, app::kMoveRight}}, {80, CommandCall{C::AngleButton}},
        {81, CommandCall{C::ShowHelp}},          {84, CommandCall{C::SubpictureButton}},
        {89, CommandCall{C::SlowForward}},       {92, CommandCall{C::Play}},
        {93, CommandCall{C::Next}},
        {73, CommandCall{C::Number, 0}}, {19, CommandCall{C::Number, 1}}, {16, CommandCall{C::Number, 2}},
        {17, CommandCall{C::Number, 3}}, {15, CommandCall{C::Number, 4}}, {12, CommandCall{C::Number, 5}},
        {13, CommandCall{C::Number, 6}}, {11, CommandCall{C::Number, 7}}, {8, CommandCall{C::Number, 8}},
        {9, CommandCall{C::Number, 9}},
        {0, std::nullopt}, {1, std::nullopt}, {3, std::nullopt}, {26, std::nullopt}, {94, std::nullopt},
        {-1, std::nullopt}, {0x8190, std::nullopt},
    };
    for (const auto& [code, expected] : rows)
        EXPECT_EQ(app::CompanionCommand(code), expected)
            << "code " << code << " gave " << Describe(app::CompanionCommand(code));
    // 35 is 25 single commands plus the ten digits. A new code needs a row in the table and a
    // higher number here.
    EXPECT_EQ(app::CompanionCodes().size(), 35u) << "every code with an effect is in the rows above";
}

// Loads a library with two unusable key texts and with P given to both Pause and ForwardScan. A
// text that cannot be read leaves its action without a key and does not stop the other keys from
// being applied.
TEST(MainFormKeys, AFaultyKeyTextGivesNoKeyAndASharedKeyStaysWithTheEarlierAction) {
    auto library = platform::Library::load(ODD_KEYS_LIBRARY);
    ASSERT_NE(library, nullptr) << platform::last_library_error();
    app::TMainForm form;
    form.ApplyLanguageResources(library.get());
    EXPECT_TRUE(form.Action("ActionStop")->shortcut().isEmpty()) << "Ctrl+Banana";
    EXPECT_TRUE(form.Action("ActionBackwardScan")->shortcut().isEmpty()) << "Hyper+B";
    // ForwardScan still shows P as its shortcut although it lost the key. The shortcut alone does
    // not tell who owns a key; the router does.
    EXPECT_EQ(form.Action("ActionForwardScan")->shortcut(), QKeySequence("P"));
    EXPECT_EQ(form.Router().Owner(Key(Qt::Key_P)), ActionId::Pause);
    // Only the clash over P counts as a loss. The two actions left without a key claimed nothing
    // and are not listed.
    ASSERT_EQ(form.Router().Shadowed().size(), 1u);
    EXPECT_EQ(form.Router().Shadowed().front().first, ActionId::ForwardScan) << "the loss is known, not silent";
    EXPECT_EQ(form.Route(Key(Qt::Key_P), kDvdPlaying), CommandCall{Command::Pause});
}

// The panel with its fake engines: keys on the panel and on the video
// window, and the companion's command message, run the panel's commands.
struct KeyPanel : PanelFixture {
    // The test takes the server's side of the companion connection, and the panel connects to it
    // as a client.
    QLocalServer companion;
    // Stays null until the event loop has delivered the panel's connection, so tests must wait for
    // it before calling Send. The socket belongs to the server and is not deleted here.
    QLocalSocket* client = nullptr;

    // The server has to listen before the panel starts, or there would be nothing to connect to,
    // and its full name is known only once it listens. All options and titles are therefore set
    // here, ahead of StartDvd.
    KeyPanel() {
        companion.listen(dir.filePath("companion"));
        QObject::connect(&companion, &QLocalServer::newConnection,
                         [this] { client = companion.nextPendingConnection(); });
        options.companion = true;
        options.companion_path = companion.fullServerName();
        FakeNavigator::Title title;
        // Three audio streams make the steps of the language button countable: 0, 1, 2 and then 0
        // again.
        title.audio = {"English", "Deutsch", "Francais"};
        engines.titles = {title};
    }

    // Puts the panel into the state of a started DVD by hand, with no disc detection.
    // MediumStarted has to be set, because the stream keys give no command without it.
    app::TMainCtrlForm& StartDvd() {
        auto& panel = Start();
        panel.DetectRequest = false;
        panel.EnterMedium(app::kMediaDvd);
        panel.MediumStarted = true;
        return panel;
    }

    // Sends one code with 0 as its second value. The flush pushes the bytes out at once, but the
    // panel handles them only when the event loop runs, so callers wait for the effect instead of
    // checking right away.
    void Send(int code) {
        client->write(app::CompanionChannel::Encode(code, 0));
        client->flush();
    }
};

TEST(PanelKeys, KeysOfThePanelAndTheVideoWindowRunThePanelsCommands) {
    KeyPanel f;
    auto& panel = f.StartDvd();
    FakeNavigator& nav = *f.engines.navigator;
    ASSERT_EQ(nav.audio, 0);
    // With one press for each window the stream goes from 0 to 1 and then to 2, so a key handled
    // twice would show up as a skipped stream.
    QTest::keyClick(&panel, Qt::Key_L);
    EXPECT_EQ(nav.audio, 1) << "L: the next audio stream";
    panel.Overlay().show();
    QTest::keyClick(&panel.Overlay(), Qt::Key_L);
    EXPECT_EQ(nav.audio, 2) << "the video window hands its keys on too";
    panel.MediumStarted = false;
    QTest::keyClick(&panel, Qt::Key_L);
    EXPECT_EQ(nav.audio, 2) << "not while the medium is not started";
}

TEST(PanelKeys, TheCompanionsCodesRunThePanelsCommands) {
    KeyPanel f;
    auto& panel = f.StartDvd();
    FakeNavigator& nav = *f.engines.navigator;
    // Send writes through the client pointer, which is null until the panel has connected.
    ASSERT_TRUE(WaitFor([&] { return f.client != nullptr; }));
    f.Send(1);   // not a command: ignored
    f.Send(22);  // the audio-language button
    // Both codes travel over the same connection in order, so by the time 22 has taken effect, 1
    // has been read too. A final value of exactly 1 shows that it changed nothing.
    ASSERT_TRUE(WaitFor([&] { return nav.audio != 0; }));
    EXPECT_EQ(nav.audio, 1);
    // Two more presses lead from stream 1 to 2 and back to 0. Waiting for 0 also makes sure that
    // both codes have been handled.
    f.Send(22);
    f.Send(22);
    ASSERT_TRUE(WaitFor([&] { return nav.audio == 0; })) << "round to the first stream again";
    EXPECT_TRUE(panel.Companion()->IsOpen());
}

TEST(PanelKeys, TheOptionMenuIsMadeOfTheHiddenFormsActions) {
    PanelFixture f;
    auto& panel = f.Start(false);
    QStringList items;
    // Writes the menu down as a list of names, with a dash for each separator. A submenu is
    // entered as Skins whatever its title is, so that entry checks its place in the menu only.
    for (QAction* item : panel.PopupOption().actions())
        items << (item->isSeparator() ? "-" : item->menu() ? "Skins" : item->objectName());
    const QStringList expected = {"ActionResetDisc", "ActionPlayFile", "-", "ActionConfig", "Skins", "-",
                                  "ActionHelp", "MenuSupport", "ActionWeb", "-", "ActionAbout", "-",
                                  "ActionExit"};
    EXPECT_EQ(items, expected);
    EXPECT_EQ(panel.MainForm().Action("ActionConfig")->text(), "Settings") << "captions from the language library";
    EXPECT_EQ(panel.MainForm().Action("ActionConfig")->shortcut(), QKeySequence("F2"));
}

// Looks for a recorded call by its exact text, arguments included, anywhere in the log. The log
// keeps growing, so clear it first when an earlier call could match.
bool Called(const FakeNavigator& nav, const std::string& call) {
    return std::find(nav.log.calls.begin(), nav.log.calls.end(), call) != nav.log.calls.end();
}

TEST(PanelKeys, LeftAndRightAreTheVolumeAndMoveTheCursorOfADvdMenu) {
    KeyPanel f;
    auto& panel = f.StartDvd();
    FakeNavigator& nav = *f.engines.navigator;
    nav.domain = app::kDomainTitle;
    // Starting at 5, one Left gives 4 and two Rights give 6. The uneven number of presses makes
    // the end value differ from the start, so lost keys would be noticed.
    panel.Mixer1().SetVolume(5);
    QTest::keyClick(&panel, Qt::Key_Left);
    EXPECT_EQ(panel.Mixer1().Volume(), 4) << "a title plays: volume down";
    QTest::keyClick(&panel, Qt::Key_Right);
    QTest::keyClick(&panel, Qt::Key_Right);
    EXPECT_EQ(panel.Mixer1().Volume(), 6);
    // This is the call that Left causes in the menu below; its absence shows that the volume keys
    // left the cursor alone.
    EXPECT_FALSE(Called(nav, "SelectButton(2,65535)"));

    // Only the navigator's domain changes here. The panel derives the DVD menu state from it, and
    // that turns the same keys from volume to cursor.
    nav.domain = app::kDomainTitleSetMenu;
    nav.log.calls.clear();
    QTest::keyClick(&panel, Qt::Key_Left);
    QTest::keyClick(&panel, Qt::Key_Right);
    QTest::keyClick(&panel, Qt::Key_Up);
    EXPECT_EQ(nav.log.calls, (std::vector<std::string>{"SelectButton(2,65535)", "SelectButton(3,65535)",
                                                        "SelectButton(0,65535)"}));
    EXPECT_EQ(panel.Mixer1().Volume(), 6) << "the menu's cursor, not the volume";

    // Enter plays; a DVD that plays selects the highlighted button.
    panel.Skin().Control<TBmAnimation>("CompanyLogo")->SetPlay(false);
    nav.motion = app::kMotionPlaying;
    nav.log.calls.clear();
    // Return is routed as Play whatever the state. That a playing DVD selects its button instead
    // is decided afterwards, when the panel runs the command, which is why the motion is set to
    // playing first.
    QTest::keyClick(&panel, Qt::Key_Return);
    EXPECT_TRUE(Called(nav, "SelectButton(4,65535)"));
}

TEST(PanelKeys, TransportKeysReachTheNavigator) {
    KeyPanel f;
    auto& panel = f.StartDvd();
    FakeNavigator& nav = *f.engines.navigator;
    nav.domain = app::kDomainTitle;
    panel.Overlay().show();
    // Sent to the video window, while F12 and O go to the panel: both windows lead to the same
    // navigator.
    QTest::keyClick(&panel.Overlay(), Qt::Key_PageDown);
    EXPECT_TRUE(Called(nav, "NextPg()"));
    QTest::keyClick(&panel, Qt::Key_F12);
    EXPECT_EQ(nav.rate, app::kStepRate) << "F12 steps one frame";
    QTest::keyClick(&panel, Qt::Key_O);
    EXPECT_TRUE(Called(nav, "Stop()"));
    EXPECT_EQ(panel.Overlay().InfoText(), "STOP") << "the stop key says so";

    // Space is the video window's full screen, from either window.
    int toggles = 0;
    // Replaces the panel's handler with a counter, so the key's path can be tested without
    // switching a window to full screen.
    panel.MainForm().SetCommandHandler(Command::ToggleFullScreen, [&](const CommandCall&) { ++toggles; });
    QTest::keyClick(&panel, Qt::Key_Space);
    QTest::keyClick(&panel.Overlay(), Qt::Key_Space);
    EXPECT_EQ(toggles, 2);
    panel.Overlay().hide();
    // The action and its key are unchanged; only the hidden video window makes the routing give
    // nothing, and the count stays at 2.
    QTest::keyClick(&panel, Qt::Key_Space);
    EXPECT_EQ(toggles, 2) << "not while the video window is hidden";
}

TEST(PanelKeys, CompanionCodesScanAndPickNumbers) {
    KeyPanel f;
    auto& panel = f.StartDvd();
    FakeNavigator& nav = *f.engines.navigator;
    nav.domain = app::kDomainTitle;
    panel.Overlay().show();
    ASSERT_TRUE(WaitFor([&] { return f.client != nullptr; }));
    f.Send(24);
    // The speed is held in thousandths, so 4X is 4000, and a backward scan adds kBackwardRate to
    // it. The forward scan after it is therefore plain 4000.
    ASSERT_TRUE(WaitFor([&] { return nav.rate == app::kBackwardRate + 4000; }));
    EXPECT_EQ(panel.Overlay().InfoText(), "<< 4X");
    f.Send(25);
    ASSERT_TRUE(WaitFor([&] { return nav.rate == 4000; }));
    EXPECT_EQ(panel.Overlay().InfoText(), ">> 4X");
    // Number codes 1 then 2 make 12.
    panel.NumberEntry = 0;
    // Code 19 is digit 1 and code 16 is digit 2. The medium is a DVD, for which the digit keys
    // give nothing, but companion codes are turned into commands without looking at the player's
    // state.
    f.Send(19);
    f.Send(16);
    ASSERT_TRUE(WaitFor([&] { return panel.NumberEntry == 12; }));
}

TEST(PanelKeys, DigitKeysPickVideoCd20SelectionsOnly) {
    KeyPanel f;
    auto& panel = f.Start();
    panel.DetectRequest = false;
    panel.EnterMedium(app::kMediaVcd11);
    panel.MediumStarted = true;
    panel.NumberEntry = 0;
    QTest::keyClick(&panel, Qt::Key_3);
    EXPECT_EQ(panel.NumberEntry, 0) << "Video CD 1.x";
    // Leaves the first medium before the other type is entered, so the second half does not start
    // on top of a running Video CD 1.x.
    panel.StopAndRelease();
    panel.EnterMedium(app::kMediaVcd20);
    panel.MediumStarted = true;
    panel.NumberEntry = 0;
    QTest::keyClick(&panel, Qt::Key_3);
    QTest::keyClick(&panel, Qt::Key_4);
    EXPECT_EQ(panel.NumberEntry, 4) << "3 then 4 gives 4";
}

TEST(PanelKeys, TheHiddenFormStaysOutOfSightAndClosingItClosesThePanel) {
    PanelFixture f;
    auto& panel = f.Start(false);
    EXPECT_EQ(panel.MainForm().geometry(), QRect(0, 0, 1, 1));
    EXPECT_FALSE(panel.MainForm().isVisible());
    // Qt delivers a close event even to a widget that is not visible, so the hidden form can still
    // be told to close. The panel's own closing is waited for, since it need not be finished when
    // close() returns.
    panel.MainForm().close();
    EXPECT_TRUE(WaitFor([&] { return panel.Closed(); }));
}

}  // namespace
