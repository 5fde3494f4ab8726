// The player's dialogs on the offscreen platform: the settings dialog on a
// panel with fake engines (parental level behind the password, live colours
// and Cancel, drive kind, the desktop's DVD play command in temporary XDG
// folders), the two password dialogs, the password file's bytes, and the
// small forms. Nested dialogs are answered by a script through the panel's
// modal runner; screenshots of each dialog go to ORVEX_SCREENSHOTS.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <vector>

#include "AutoPlay.h"
#include "PanelDialogs.h"
#include "PanelFixture.h"
#include "ResourceText.h"
#include "XdgFolders.h"

namespace {

// A file that cannot be opened gives an empty vector, so a missing file shows up as a size of 0 in
// the comparison and not as an error here.
std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Answers the dialogs the code under test shows, in order: each step sees
// the dialog shown (already on screen) and leaves it closed.
struct Script {
    // Consumed from the front, one step for each dialog. A test that sets steps and later finds
    // the queue empty knows that its dialogs were shown.
    std::deque<std::function<void(QDialog&)>> steps;
    QStringList shown;    // object names, in order
    QStringList messages;  // message boxes

    // Both hooks capture `this`, so the script must stay alive and at the same address for as long
    // as the context may open a dialog.
    void Install(app::DialogContext& context) {
        // Stands in for a modal exec(): show() returns at once, the step acts on the dialog
        // directly, and the caller gets the result as if a user had answered. No nested event loop
        // runs, so a test cannot hang here.
        context.run_modal = [this](QDialog& dialog) {
            shown << dialog.objectName();
            dialog.show();
            // ADD_FAILURE marks the test as failed but does not leave the function, so the dialog
            // is rejected to let the code under test carry on.
            if (steps.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
                dialog.reject();
            } else {
                // The step leaves the queue before it runs, so a further dialog opened from inside
                // it gets the next step and not the same one again.
                auto step = std::move(steps.front());
                steps.pop_front();
                step(dialog);
            }
            // A step that leaves its dialog open counts as a cancel, which makes the result
            // Rejected.
            if (dialog.isVisible()) dialog.reject();
            return dialog.result();
        };
        // Message boxes are only recorded, never shown. The caption is dropped, so tests can check
        // the text and the number of boxes but not the title.
        context.message_box = [this](const QString& text, const QString&) { messages << text; };
    }
};

// Types `text` into the password field of the dialog and presses OK.
std::function<void(QDialog&)> AnswerPassword(const QString& text) {
    // The text is captured by value because the step runs long after this function has returned.
    // The cast is unchecked: the step must meet a password prompt, which tests confirm through the
    // object names in `shown`.
    return [text](QDialog& d) {
        auto& form = static_cast<app::TPasswordForm&>(d);
        QTest::keyClicks(form.EditPassword, text);
        form.BtnOk->click();
    };
}

// Fills the new password and its confirmation but not the old password, so it suits only a panel
// that has no password yet.
std::function<void(QDialog&)> SetNewPassword(const QString& text) {
    return [text](QDialog& d) {
        auto& form = static_cast<app::TSetPasswordForm&>(d);
        QTest::keyClicks(form.EditNewPassword, text);
        QTest::keyClicks(form.EditVerifyPassword, text);
        form.BtnOk->click();
    };
}

// Types each character as a key press carrying it, as a keyboard would.
void Type(QLineEdit& edit, const QString& text) {
    // The key code is Key_unknown, so the text of the event is all the field has to go by. That
    // lets characters without a plain ASCII key, such as an accented letter or 0x1b, reach the
    // field's own filter, and 0x7f arrives as a character and not as the Delete key.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(&edit, &press);
        QCoreApplication::sendEvent(&edit, &release);
    }
}

void PressOk(QDialog& d) { static_cast<app::TMessageForm&>(d).BtnOk->click(); }

// A started panel with its dialogs answered by a script.
struct DialogFixture {
    XdgFolders xdg;  // the play command must never reach the user's own files
    PanelFixture f;
    Script script;
    app::TMainCtrlForm* panel = nullptr;
    app::TMainCtrlForm::Dialogs* d = nullptr;

    // The language has to be set before Start() and the script installed before any dialog opens.
    // ProgramPath is what the settings dialog compares with the registered play command, so it too
    // is set before the form is first shown. The default 0x409 is US English, which the tests with
    // literal English texts depend on.
    explicit DialogFixture(int language = 0x409) {
        f.options.language_id = language;
        panel = &f.Start();
        d = &panel->DialogSet();
        script.Install(d->context);
        d->ConfigForm.ProgramPath = "/opt/orvex/bin/Orvex";
    }
    // The form fills its controls from the panel when it is shown. A test therefore sets level,
    // colours and media type first and calls this afterwards; a later change needs a hide and a
    // show to appear.
    app::TConfigForm& Open() {
        d->ConfigForm.show();
        return d->ConfigForm;
    }
};

// --- the settings dialog ---

TEST(SettingsDialog, RaisingTheLevelWithoutAPasswordAsksForOneAndKeepsTheLevel) {
    DialogFixture t;
    t.panel->SetParentalLevel(1);
    ASSERT_TRUE(t.panel->Password.empty());
    auto& form = t.Open();
    EXPECT_TRUE(form.BtnKidSafe->isChecked());
    // The order matters: first the message that a password is needed, then the form that sets one.
    // The new password is within the eight allowed characters and includes a space and a symbol.
    t.script.steps = {PressOk, SetNewPassword("Open 1!")};
    form.BtnAdult->click();
    EXPECT_EQ(t.script.shown, QStringList({"MessageForm", "SetPasswordForm"}));
    EXPECT_EQ(t.d->MessageForm.LabelMessage->text(), t.d->MessageForm.LabelSetPassword->text());
    EXPECT_FALSE(t.d->MessageForm.LabelSetPassword->text().isEmpty()) << "text 4010 of the language library";
    EXPECT_TRUE(form.BtnAdult->isChecked());
    // The radio button is only a choice until OK, which passes the level on to the panel and to
    // the navigator. The three buttons stand for levels 1 (Kid Safe), 6 (Theatrical) and 8
    // (Adult).
    form.BtnOk->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(t.panel->ParentalLevel, 8);
    EXPECT_EQ(t.f.engines.navigator->parental, 8);
    EXPECT_EQ(t.panel->Password, "Open 1!");
}

TEST(SettingsDialog, RaisingTheLevelWithAPasswordNeedsTheExactPassword) {
    DialogFixture t;
    t.panel->Password = "Secret";
    t.panel->SetParentalLevel(1);
    auto& form = t.Open();
    // The rows share one open form and build on each other. The three wrong answers each fall back
    // to Kid Safe; the fourth row leaves Theatrical checked, and the fifth climbs from there to
    // Adult. An empty answer counts as a wrong password, not as a cancel, so it brings the message
    // box too.
    struct Case {
        QRadioButton* button;
        QString typed;
        QRadioButton* checked_after;
        bool wrong_message;
    } cases[] = {
        {form.BtnTheatrical, "secret", form.BtnKidSafe, true},  // case counts
        {form.BtnAdult, "Secret ", form.BtnKidSafe, true},
        {form.BtnAdult, "", form.BtnKidSafe, true},
        {form.BtnTheatrical, "Secret", form.BtnTheatrical, false},
        {form.BtnAdult, "Secret", form.BtnAdult, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        t.script.shown.clear();
        t.script.messages.clear();
        t.script.steps = {AnswerPassword(c.typed)};
        c.button->click();
        EXPECT_EQ(t.script.shown, QStringList{"PasswordForm"});
        EXPECT_TRUE(c.checked_after->isChecked());
        EXPECT_EQ(t.script.messages.size(), c.wrong_message ? 1 : 0);
    }
    // Cancelling the prompt from theatrical keeps theatrical.
    t.panel->SetParentalLevel(6);
    // Changing the panel's level does not touch the open form, which still has Adult checked from
    // the last row. Hiding drops that choice, and showing reads level 6 again.
    form.hide();
    form.show();
    EXPECT_TRUE(form.BtnTheatrical->isChecked());
    // The emptied queue below proves that the prompt did appear. Without that check, a click on
    // Adult that was simply ignored would pass as well.
    t.script.steps = {[](QDialog& d) { static_cast<app::TPasswordForm&>(d).BtnCancel->click(); }};
    form.BtnAdult->click();
    EXPECT_TRUE(form.BtnTheatrical->isChecked());
    EXPECT_TRUE(t.script.steps.empty());
    form.BtnOk->click();
    EXPECT_EQ(t.panel->ParentalLevel, 6);
}

TEST(SettingsDialog, LoweringTheLevelNeverAsks) {
    DialogFixture t;
    t.panel->Password = "pw";
    t.panel->SetParentalLevel(8);
    auto& form = t.Open();
    form.BtnTheatrical->click();
    form.BtnKidSafe->click();
    // The question depends on the panel's level, still 8 until OK, and not on the button checked
    // just before. Going from Kid Safe back to Adult is therefore no raise. No steps are queued,
    // so any dialog would also fail the test through the script.
    form.BtnAdult->click();  // back up to the level of the moment: no question
    form.BtnKidSafe->click();
    EXPECT_TRUE(t.script.shown.isEmpty());
    form.BtnOk->click();
    EXPECT_EQ(t.panel->ParentalLevel, 1);
}

TEST(SettingsDialog, ColoursApplyLiveAndCancelRestoresThemAndTheDriveKind) {
    DialogFixture t;
    // The repeat controls are enabled according to the media type when the form is shown, so this
    // must come before Open().
    t.panel->MediaType = app::kMediaDvd;
    t.panel->SetVideoParam(0x00203040);
    auto& form = t.Open();
    // The colours are packed one to a byte: brightness lowest, then yellow-blue, then green-red.
    // 0x00203040 thus gives 0x40 (64), 0x30 (48) and 0x20 (32).
    EXPECT_EQ(form.TrackBarBrightness->value(), 0x40);
    EXPECT_EQ(form.TrackBarYellowBlue->value(), 0x30);
    EXPECT_EQ(form.TrackBarGreenRed->value(), 0x20);
    EXPECT_TRUE(form.BtnDvdCd->isChecked());
    EXPECT_EQ(form.ComboDrive->count(), 2);
    EXPECT_EQ(form.ComboDrive->itemText(1), "E:");
    EXPECT_TRUE(form.GroupRepeat->isEnabled() && form.BtnRepeatPart->isEnabled()) << "a DVD is playing";

    auto& nav = *t.f.engines.navigator;
    // 80 is 0x50 and replaces only the lowest byte, giving 0x00203050. Then 99, which is 0x63,
    // replaces the third byte and gives 0x00633050. The default button sets all three to 0x32, or
    // 50.
    form.TrackBarBrightness->setValue(80);
    EXPECT_EQ(t.panel->Settings.VideoParam, 0x00203050u);
    EXPECT_EQ(nav.last["VideoParam"], 0x00203050);
    form.TrackBarGreenRed->setValue(99);
    EXPECT_EQ(nav.last["VideoParam"], 0x00633050);
    form.BtnDefaultClick();
    EXPECT_EQ(nav.last["VideoParam"], 0x00323232);

    // Cleared so that the check after Cancel can tell whether anything in between asked for a new
    // disc detection.
    t.panel->DetectRequest = false;
    form.BtnOthers->click();
    EXPECT_FALSE(t.f.engines.disc->is_cd_rom) << "the kind switches at once";
    form.ComboDrive->setCurrentIndex(1);
    form.BtnCancel->click();
    // Cancel goes back to the colours the form was opened with, not to the defaults and not to the
    // last slider position.
    EXPECT_EQ(t.panel->Settings.VideoParam, 0x00203040u);
    EXPECT_EQ(nav.last["VideoParam"], 0x00203040);
    EXPECT_TRUE(t.f.engines.disc->is_cd_rom) << "Cancel puts the drive kind back";
    EXPECT_TRUE(t.panel->Settings.DriveType);
    EXPECT_EQ(t.panel->Settings.DriveIndex, 0);
    EXPECT_FALSE(t.panel->DetectRequest);

    // Opening again shows that the form kept nothing of the cancelled choices in its own controls.
    form.show();
    EXPECT_TRUE(form.BtnDvdCd->isChecked());
    EXPECT_EQ(form.ComboDrive->currentIndex(), 0);
    EXPECT_EQ(form.TrackBarBrightness->value(), 0x40);
}

TEST(SettingsDialog, OkWithAnotherDriveReopensItAndSavesAtOnce) {
    DialogFixture t;
    auto& form = t.Open();
    EXPECT_FALSE(form.BtnRepeatOff->isEnabled()) << "no DVD playing";
    // Cleared first, so that finding it set after OK means this OK requested the detection.
    t.panel->DetectRequest = false;
    form.BtnOthers->click();
    form.ComboDrive->setCurrentIndex(1);
    form.ComboScanMode->setCurrentIndex(2);
    EXPECT_EQ(t.panel->Settings.ScanMode, 2) << "the scan mode applies at once";
    form.BtnOk->click();
    EXPECT_FALSE(t.panel->Settings.DriveType);
    EXPECT_EQ(t.panel->Settings.DriveIndex, 1);
    EXPECT_EQ(t.f.engines.disc->index, 1);
    EXPECT_FALSE(t.f.engines.disc->is_cd_rom);
    EXPECT_TRUE(t.panel->DetectRequest);
    // Reads the settings file while the panel is still running, since OK has to save at once and
    // not leave it to the program's end.
    QSettings saved(t.f.options.settings_path, QSettings::IniFormat);
    EXPECT_EQ(saved.value("Player/DriveIndex").toInt(), 1);

    // Only Dolby Surround: saved, the drive is left alone.
    t.panel->DetectRequest = false;
    // The second round opens on the drive stored by the first. With kind and index unchanged, OK
    // must leave DetectRequest false, while the surround value still reaches the navigator and the
    // file.
    form.show();
    EXPECT_TRUE(form.BtnOthers->isChecked());
    EXPECT_EQ(form.ComboDrive->currentIndex(), 1);
    const bool dolby = t.panel->Settings.DolbySurround;
    form.CheckDolbySurround->setChecked(!dolby);
    form.BtnOk->click();
    EXPECT_FALSE(t.panel->DetectRequest);
    EXPECT_EQ(t.panel->Settings.DolbySurround, !dolby);
    EXPECT_EQ(t.f.engines.navigator->last["DolbySurround"], !dolby ? 1 : 0);
    QSettings again(t.f.options.settings_path, QSettings::IniFormat);
    EXPECT_EQ(again.value("Player/DolbySurround").toInt(), !dolby ? 1 : 0);
}

// OK changes the registration only when the box was changed since the form was shown. The three
// later rounds cover a checked box left alone, an unchecked box left alone, and a box the user
// clears.
TEST(SettingsDialog, DvdPlayCommandRoundTripsAndOkKeepsIt) {
    DialogFixture t;
    auto& form = t.Open();
    EXPECT_FALSE(form.CheckAutoStart->isChecked());
    form.CheckAutoStart->setChecked(true);
    form.BtnOk->click();
    EXPECT_EQ(app::AutoPlayCommand(), "/opt/orvex/bin/Orvex");

    // Registered: the box shows it, and OK keeps it.
    form.show();
    EXPECT_TRUE(form.CheckAutoStart->isChecked());
    form.BtnOk->click();
    EXPECT_TRUE(app::IsAutoPlayHandler("/opt/orvex/bin/Orvex"));

    // Another program path (case differs): not ours, and OK leaves it alone.
    form.ProgramPath = "/opt/Orvex/bin/Orvex";
    form.show();
    EXPECT_FALSE(form.CheckAutoStart->isChecked());
    form.BtnOk->click();
    EXPECT_EQ(app::AutoPlayCommand(), "/opt/orvex/bin/Orvex");

    form.ProgramPath = "/opt/orvex/bin/Orvex";
    form.show();
    // The path matches again and the box opens checked, so clearing it is a real change: both the
    // command and the desktop entry go away.
    form.CheckAutoStart->setChecked(false);
    form.BtnOk->click();
    EXPECT_EQ(app::AutoPlayCommand(), "");
    EXPECT_FALSE(QFile::exists(app::DesktopEntryPath()));
}

TEST(SettingsDialog, PanelMenuOpensItAndTheTextsComeFromTheLanguageLibrary) {
    DialogFixture t;
    bool seen = false;
    // This runs inside trigger(), while the dialog is up. That is the only moment visibility can
    // be checked, because the dialog is closed again by the time trigger() returns; `seen` carries
    // the answer out.
    t.script.steps = {[&](QDialog& d) {
        seen = d.objectName() == "ConfigForm" && d.isVisible();
        static_cast<app::TConfigForm&>(d).BtnCancel->click();
    }};
    QAction* item = nullptr;
    // The entry is found by object name because its visible text depends on the language.
    for (QAction* a : t.panel->PopupOption().actions())
        if (a->objectName() == "ActionConfig") item = a;
    ASSERT_NE(item, nullptr) << "no configuration entry in the option menu";
    item->trigger();
    EXPECT_TRUE(seen);
    auto& form = t.d->ConfigForm;
    EXPECT_EQ(form.windowTitle(), res::LoadLangText(t.panel->LanguageLibrary(), res::text::ConfigCaption));
    EXPECT_EQ(form.BtnKidSafe->text(), "Kid Safe");
    EXPECT_EQ(form.BtnOthers->text(), "FDD/HDD");
    EXPECT_EQ(form.TrackBarBrightness->maximum(), 100);
    EXPECT_EQ(form.TrackBarBrightness->tickInterval(), 5);
    EXPECT_EQ(form.ComboScanMode->itemText(1), "WEAVE MODE");
}

TEST(SettingsDialog, PlayCommandPathsReadBackExactly) {
    XdgFolders xdg;
    // Space, double quote and backslash need quoting or escaping in the command line of a desktop
    // entry, so these paths show that writing and reading undo each other.
    for (const QString path : {"/opt/orvex/bin/Orvex", "/home/a b/Orvex", "/home/q\"uote/Orvex", "/home/back\\slash/Orvex"}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(app::SetAutoPlayHandler(true, path));
        EXPECT_EQ(app::AutoPlayCommand(), path);
        EXPECT_TRUE(app::IsAutoPlayHandler(path));
        EXPECT_FALSE(app::IsAutoPlayHandler(path.toUpper())) << "another file on this system";
        EXPECT_FALSE(app::IsAutoPlayHandler(path + "x"));
    }
    // Our entry without the DVD default is no play command.
    QFile::remove(app::MimeAppsPath());
    EXPECT_EQ(app::AutoPlayCommand(), "");
}

// --- the password dialogs ---

TEST(PasswordDialogs, SetPasswordChecksTheOldOneAndTheConfirmation) {
    app::DialogContext context;
    Script script;
    script.Install(context);
    std::string password;
    // The form works on the caller's string through a reference: an accepted change appears in
    // `password` directly, and the string has to outlive the form.
    app::TSetPasswordForm form(context, password);
    form.show();
    EXPECT_FALSE(form.EditOldPassword->isEnabled()) << "no password yet";
    QTest::keyClicks(form.EditNewPassword, "abc");
    QTest::keyClicks(form.EditVerifyPassword, "abd");
    // "abc" against "abd" gives one message and empties only the confirmation. The new password
    // stays in its field, so typing the confirmation again is enough for the next OK.
    form.BtnOk->click();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(script.messages.size(), 1);
    EXPECT_TRUE(form.EditVerifyPassword->text().isEmpty());
    QTest::keyClicks(form.EditVerifyPassword, "abc");
    form.BtnOk->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(password, "abc");

    // Showing the form again empties its fields, and now that a password exists the old one is
    // asked for.
    form.show();
    EXPECT_TRUE(form.EditOldPassword->isEnabled());
    EXPECT_TRUE(form.EditNewPassword->text().isEmpty());
    QTest::keyClicks(form.EditOldPassword, "ABC");
    form.BtnOk->click();
    EXPECT_TRUE(form.isVisible()) << "a wrong old password keeps the dialog open";
    EXPECT_EQ(password, "abc");
    // setText replaces whatever the refused attempt left in the field, so the test does not depend
    // on whether the form cleared it.
    form.EditOldPassword->setText("abc");
    form.BtnOk->click();  // two empty texts clear the password
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(password, "");
}

TEST(PasswordDialogs, FieldsTakeAtMostEightPrintableAsciiCharacters) {
    app::DialogContext context;
    std::string password;
    app::TSetPasswordForm form(context, password);
    form.show();
    // `kept` is what remains after typing: unwanted characters are dropped one by one and the rest
    // stay, so "pässe" leaves "psse". The ninth character of a long entry is ignored.
    struct Case {
        const char* name;
        QString typed;
        QString kept;
    } cases[] = {
        {"plain", "Pass wd", "Pass wd"},
        {"nine", "123456789", "12345678"},
        {"symbols", "!~#{}", "!~#{}"},
        {"accent", QString::fromUtf8("pässe"), "psse"},
        {"control", QString("a") + QChar(0x01) + "b", "ab"},
        {"escape", QString("x") + QChar(0x1b) + "y", "xy"},
        {"delete", QString("z") + QChar(0x7f), "z"},
        {"wide", QString::fromUtf8("密码"), ""},
    };
    for (QLineEdit* edit : {form.EditOldPassword, form.EditNewPassword, form.EditVerifyPassword}) {
        // The old password field is disabled while no password is set, and a disabled widget
        // ignores key events, so every row would fail on it without this.
        edit->setEnabled(true);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            edit->clear();
            Type(*edit, c.typed);
            EXPECT_EQ(edit->text(), c.kept);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        }
        edit->clear();
        // Inserted text is judged as a whole: one control character makes the field refuse all of
        // it, whereas the same characters typed singly would leave "ok".
        edit->insert(QString("ok") + QChar(0x02));  // a pasted text with a control character
        EXPECT_EQ(edit->text(), "");
        QTest::keyClicks(edit, "abcdefghij");
        EXPECT_EQ(edit->text(), "abcdefgh");
    }
}

// --- the password file ---

TEST(PasswordFile, BytesOfTheFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("orvex.dat").toStdString();
    const unsigned char signature[18] = {0x5A, 0x3C, 0x91, 0x07, 0xE2, 0x44, 0x18, 0xB6, 0x2D,
                                         0x70, 0xC9, 0x0E, 0x83, 0x5F, 0x26, 0xA1, 0xD4, 0x39};
    // The file always has 2048 bytes, with the signature at the start, the level as one signed
    // byte at 618 (-1 is stored as 0xFF), and the password in nine bytes from 1997 on. Each
    // password character is stored with its top bit set, so 'A', 0x41, becomes 0xC1. Unused places
    // hold 0x80, and even eight characters leave the ninth place as 0x80.
    struct Case {
        std::string password;
        int level;
        unsigned char level_byte;
        std::vector<unsigned char> stored;  // the 9 bytes at 1997
    } cases[] = {
        {"", 8, 0x08, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {"A", 1, 0x01, {0xC1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {"abcdefgh", 6, 0x06, {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0x80}},
        {" ~0", -1, 0xFF, {0xA0, 0xFE, 0xB0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
    };
    // All rows write to the same path, so the three-character password after the eight-character
    // one also shows that nothing of a longer predecessor remains.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        ASSERT_TRUE(app::WritePasswordFile(path, {c.password, c.level}));
        const auto bytes = FileBytes(path);
        ASSERT_EQ(bytes.size(), 2048u);
        EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), bytes.begin()));
        EXPECT_EQ(bytes[618], c.level_byte);
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 1997, bytes.begin() + 2006), c.stored);
        const auto read = app::ReadPasswordFile(path);
        EXPECT_EQ(read.status, app::PasswordFileStatus::Read);
        EXPECT_EQ(read.record.password, c.password);
        EXPECT_EQ(read.record.level, c.level);
    }
    // What would not read back as written is refused, and the file stays.
    const auto before = FileBytes(path);
    // The rows are too long, contain a control character, contain non-ASCII bytes, and contain a
    // null. The last string is given its length of 3, since it would otherwise end at the null and
    // become a valid "a".
    for (const std::string& bad : std::vector<std::string>{"ninechars", "tab\there", "caf\xc3\xa9", std::string("a\0b", 3)}) {
        EXPECT_FALSE(app::WritePasswordFile(path, {bad, 8})) << bad;
        EXPECT_EQ(FileBytes(path), before);
    }
}

TEST(PasswordFile, AFailedWriteLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("orvex.dat").toStdString();
    ASSERT_TRUE(app::WritePasswordFile(path, {"old", 6}));
    // The new file is written beside the old one first: block that place.
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(path + ".new")));
    EXPECT_FALSE(app::WritePasswordFile(path, {"new", 1}));
    const auto read = app::ReadPasswordFile(path);
    EXPECT_EQ(read.status, app::PasswordFileStatus::Read);
    EXPECT_EQ(read.record.password, "old");
    EXPECT_EQ(read.record.level, 6);

    QDir(QString::fromStdString(path + ".new")).removeRecursively();
    ASSERT_TRUE(app::WritePasswordFile(path, {"new", 1}));
    // With the obstacle gone the write succeeds, and the listing, which includes folders, shows
    // that no ".new" file is left beside the result.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"orvex.dat"});
    EXPECT_EQ(app::ReadPasswordFile(path).record.password, "new");
}

TEST(PasswordPrompt, AcceptsOnlyTheExactPassword) {
    app::DialogContext context;
    Script script;
    script.Install(context);
    const std::string password = "Kid5";
    app::TPasswordForm form(context, password);
    const std::pair<QString, int> cases[] = {
        {"Kid5", QDialog::Accepted}, {"kid5", QDialog::Rejected}, {"Kid", QDialog::Rejected}, {"", QDialog::Rejected}};
    // One form serves all rows, so the empty field on each show() proves that the previous answer
    // is gone. Unlike the form that sets a password, this one closes on a wrong answer too, with
    // Rejected and one message.
    for (const auto& [typed, result] : cases) {
        SCOPED_TRACE(typed.toStdString());
        script.messages.clear();
        form.show();
        EXPECT_TRUE(form.EditPassword->text().isEmpty());
        QTest::keyClicks(form.EditPassword, typed);
        form.BtnOk->click();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), result);
        EXPECT_EQ(script.messages.size(), result == QDialog::Accepted ? 0 : 1);
    }
}

// The prompt shows its whole title, in every language; its message box
// belongs to it, so it appears over it.
TEST(PasswordPrompt, WideEnoughForItsTitleAndOwnsItsMessageBox) {
    for (const int language : {0x409, 0x411, 0x412}) {
        SCOPED_TRACE(language);
        PanelFixture f;
        f.options.language_id = language;
        auto& panel = f.Start(false);
        app::DialogContext context;
        context.language = panel.LanguageLibrary();
        const std::string password = "Kid5";  // the form keeps a reference to it
        app::TPasswordForm form(context, password);
        form.show();
        const int title = form.fontMetrics().horizontalAdvance(form.windowTitle());
        EXPECT_GE(form.width(), title + app::TPasswordForm::kTitleBarAllowance) << form.windowTitle().toStdString();

        QWidget* owner = nullptr;
        // No script is installed here, so the wrong password opens a real message box whose event
        // loop runs inside click(). The timer has to be set beforehand: it fires in that loop,
        // notes the box's parent and closes the box. Set after the click, it would never get its
        // turn.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                owner = box->parentWidget();
                box->done(0);
            }
        });
        QTest::keyClicks(form.EditPassword, "nope");
        form.BtnOk->click();
        EXPECT_EQ(owner, &form);
    }
}

// The dialogs take the skin's colours and the panel's font, so the program
// looks like one thing: dark dialogs beside the dark default panel, and new
// colours with another skin.
TEST(SmallForms, DialogsLookLikeTheSkin) {
    DialogFixture t;
    // Scaling down to a single pixel with smoothing blends the whole picture into one average
    // colour.
    auto average = [](const QImage& image) {
        return image.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
    };
    // Each channel may differ by up to 39 of 255, because the average of a picture with buttons
    // and text is not exactly the skin's base colour.
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
               std::abs(a.blue() - b.blue()) < 40;
    };
    const QColor panel = average(t.panel->grab().toImage());
    // The error box the panel shows (a disc or file that cannot play) too.
    const std::unique_ptr<QMessageBox> error_box = t.panel->MakeMessageBox("text", "caption");
    // A new dialog of the panel has to be added to this list to be checked for colours, contrast
    // and font.
    std::vector<QWidget*> forms{&t.d->ConfigForm, &t.d->PasswordForm, &t.d->SetPasswordForm, &t.d->MessageForm,
                                &t.d->AboutForm, &t.d->FormDMA, error_box.get()};
    for (QWidget* form : forms) {
        SCOPED_TRACE(form->objectName().toStdString());
        const QPalette p = form->palette();
        EXPECT_TRUE(near(p.color(QPalette::Window), panel))
            << p.color(QPalette::Window).name().toStdString() << " vs the panel's " << panel.name().toStdString();
        EXPECT_GT(std::abs(p.color(QPalette::WindowText).lightness() - p.color(QPalette::Window).lightness()), 100)
            << "readable text";
        EXPECT_EQ(form->font(), t.panel->font());
    }
    const QColor before = t.d->ConfigForm.palette().color(QPalette::Window);
    QMenu* skins = nullptr;
    // Takes the first entry that has a submenu as the skin menu, so placing another submenu before
    // it in the option menu would break this test.
    for (QAction* item : t.panel->PopupOption().actions())
        if (!skins) skins = item->menu();
    ASSERT_NE(skins, nullptr);
    // Picks a skin that is surely not the current one: entry 1 if skin 2 is in use, otherwise
    // entry 2.
    const int other = t.panel->Settings.SkinDllIndex == 2 ? 1 : 2;
    skins->actions()[other]->trigger();
    // The same form object is asked again without being shown or rebuilt, so a change of skin has
    // to recolour dialogs that already exist.
    const QColor after = t.d->ConfigForm.palette().color(QPalette::Window);
    EXPECT_NE(after, before) << "another skin, other colours";
    EXPECT_TRUE(near(after, average(t.panel->grab().toImage())));
}

// --- the small forms ---

TEST(SmallForms, MessageFormButtonsByMode) {
    app::DialogContext context;
    app::TMessageForm form(context);
    // The mode is set before show(), as it decides which buttons appear. In the yes/no mode Escape
    // counts as No.
    form.Mode = app::TMessageForm::kModeYesNo;
    form.LabelMessage->setText("Resume from the stored position?");
    form.show();
    EXPECT_TRUE(form.BtnYes->isVisible() && form.BtnNo->isVisible());
    EXPECT_FALSE(form.BtnOk->isVisible());
    EXPECT_EQ(form.BtnNo->x() - (form.BtnYes->x() + form.BtnYes->width()), app::TMessageForm::kButtonGap);
    const QRect area = form.screen()->availableGeometry();
    EXPECT_EQ(form.frameGeometry().right(), area.right()) << "flush with the screen's right edge";
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), app::TMessageForm::kResultNo);

    // This mode shows no button and ignores Escape, so the form stays up until its caller ends it
    // with done().
    form.Mode = 2;
    form.show();
    EXPECT_FALSE(form.BtnOk->isVisible() || form.BtnYes->isVisible() || form.BtnNo->isVisible());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible()) << "the caller closes it";
    form.done(0);

    Script script;
    // The form was built before the script is installed, so Ask() reaches the script only because
    // the form uses the caller's context and not a copy from construction time.
    script.Install(context);
    script.steps = {[](QDialog& d) { static_cast<app::TMessageForm&>(d).BtnYes->click(); }};
    EXPECT_EQ(form.Ask("?", app::TMessageForm::kModeYesNo), app::TMessageForm::kResultYes);
}

TEST(SmallForms, AboutDmaAndDebug) {
    app::DialogContext context;
    app::TAboutForm about(context);
    about.show();
    EXPECT_TRUE(about.LabelVersion->text().contains("1.10"));
    EXPECT_FALSE(about.LabelReseller->isVisible());
    EXPECT_EQ(about.LabelProductName->text(), "Orvex Soft");

    app::PlayerSettings settings;
    app::TFormDMA dma(settings);
    dma.show();
    EXPECT_EQ(dma.windowTitle(), "DMA");
    EXPECT_FALSE(dma.LabelPlatform->text().isEmpty()) << "says why it has nothing to find";
    // The box is the reverse of the setting: checking it turns the warning off and unchecking
    // turns it on again. Each click writes straight into `settings`, with no OK needed.
    dma.CBDoNotShow->click();
    EXPECT_FALSE(settings.ShowDMAWarning);
    dma.CBDoNotShow->click();
    EXPECT_TRUE(settings.ShowDMAWarning);

    app::TDebugForm debug;
    EXPECT_EQ(debug.windowTitle(), "DebugForm");
    EXPECT_TRUE(debug.Memo1->toPlainText().isEmpty());
}

TEST(SmallForms, Screenshots) {
    for (const auto& [language, suffix] : {std::pair{0x409, ""}, std::pair{0x411, "-ja"}, std::pair{0x412, "-ko"}}) {
        DialogFixture t(language);
        // Without the environment variable the pictures go to a folder under the system's
        // temporary folder, so the test also runs with nothing set up.
        const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOTS", QDir::tempPath() + "/orvex-screenshots");
        QDir().mkpath(folder);
        // Shows the widget, grabs it and hides it again, so a form fills its controls anew for its
        // next picture. The width check catches a widget that was never laid out.
        auto shoot = [&](QWidget& w, const QString& name) {
            w.show();
            const QImage image = w.grab().toImage();
            EXPECT_GT(image.width(), 100) << name.toStdString();
            EXPECT_TRUE(image.save(folder + "/dialog-" + name + suffix + ".png"));
            w.hide();
        };
        auto& config = t.d->ConfigForm;
        for (int page = 0; page < config.PageControl1->count(); ++page) {
            // Shown before the page is chosen: show() inside `shoot` then does nothing to the
            // visible form, so no work done on showing can come between choosing the page and the
            // picture.
            config.show();
            config.PageControl1->setCurrentIndex(page);
            shoot(config, QString("settings-%1").arg(page));
        }
        shoot(t.d->PasswordForm, "password");
        // With a password set, the picture shows the old password field enabled.
        t.panel->Password = "x";
        shoot(t.d->SetPasswordForm, "set-password");
        t.d->MessageForm.Mode = app::TMessageForm::kModeYesNo;
        t.d->MessageForm.LabelMessage->setText(t.d->MessageForm.LabelSetPassword->text());
        shoot(t.d->MessageForm, "message");
        shoot(t.d->AboutForm, "about");
        shoot(t.d->FormDMA, "dma");
        shoot(*t.panel, "panel");
        t.panel->ShowHelp();
        ASSERT_NE(t.panel->HelpWindow(), nullptr);
        shoot(*t.panel->HelpWindow(), "help");
    }
}

}  // namespace
