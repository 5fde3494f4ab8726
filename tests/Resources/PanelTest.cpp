// The resource side with Qt on the offscreen platform: shortcut texts as
// key sequences, the choice of language library, the panel laid out from
// every skin (with screenshots for a look), and Japanese texts drawn in a
// CJK font.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "Bmanimate.h"
#include "Bmbutton.h"
#include "Bmframe.h"
#include "Bmgauge.h"
#include "LanguageChoice.h"
#include "Library.h"
#include "ResourceIds.h"
#include "ResourceText.h"
#include "Resources.h"
#include "ShortcutText.h"
#include "SkinLibraries.h"
#include "SkinPanel.h"
#include "Slider.h"

namespace {

// Only warns, because QVERIFY returns without a value and cannot be used in a function that
// returns one. Callers check the pointer with QVERIFY before using it.
std::unique_ptr<platform::Library> Load(const std::string& name) {
    auto library = platform::Library::load(name);
    if (!library) qWarning("%s: %s", name.c_str(), platform::last_library_error().c_str());
    return library;
}

// The environment variable wins over the temporary folder when it is set. The result of mkpath is
// not looked at; a folder that cannot be written shows up when Save fails.
QString ScreenshotFolder() {
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOTS", QDir::tempPath() + "/orvex-screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Every skin: the five on offer and the base skin, by name and path.
std::vector<std::pair<QString, std::string>> Skins() {
    std::vector<std::pair<QString, std::string>> skins;
    const auto choices = res::SkinChoices();
    // The index serves both the caption and the path, so each name stays with its library. The
    // names become the test row tags and, through them, part of the screenshot file names.
    for (int i = 0; i < static_cast<int>(choices.size()); ++i) {
        skins.emplace_back(QString::fromLatin1(choices[i].caption).toLower(),
                           res::SkinLibraryPath(platform::program_folder(), i));
    }
    skins.emplace_back("shellface", platform::program_folder() + "/" + res::kFallbackSkin);
    return skins;
}

// Dereferences the control at once, so the name must be one the panel has. The rectangle is in the
// coordinates of the control's parent.
QRect Frame(const res::TSkinPanel& panel, const char* name) { return panel.Control(name)->geometry(); }

// The state of a DVD in play, so the screenshot shows lit displays.
void ShowDvdInPlay(res::TSkinPanel& panel) {
    // Control takes the widget class as its template argument, so this shorthand serves the
    // TBmFrame displays only; the gauge, buttons and slider are set separately below.
    auto frame = [&](const char* name, int f) { panel.Control<TBmFrame>(name)->SetCurrentFrame(f); };
    const int time[] = {0, 1, 2, 3, 4, 5};
    const char* digits[] = {"LedHour10", "LedHour01", "LedMinute10", "LedMinute01", "LedSecond10", "LedSecond01"};
    // A digit's frame number is the digit itself, so the six displays read 01:23:45.
    for (int i = 0; i < 6; ++i) frame(digits[i], time[i]);
    frame("LedTitle", 1);
    frame("LedTitle10", 0);
    frame("LedTitle01", 3);
    frame("LedPart", 1);
    frame("LedPart10", 1);
    frame("LedPart01", 2);
    frame("LedDiscType", 1);
    frame("LedRepeat", 1);
    frame("LedLanguage", 1);
    // Letters count from frame 1 for A, so E is frame 5 and N is frame 14.
    frame("LedLanguage1", 'E' - 'A' + 1);
    frame("LedLanguage2", 'N' - 'A' + 1);
    frame("LedLanguageNumber", 2);
    frame("LedSubpicture", 1);
    frame("LedSubpicture1", 'J' - 'A' + 1);
    frame("LedSubpicture2", 'A' - 'A' + 1);
    frame("LedSubpictureNumber", 12);
    frame("LedAngle", 0);
    panel.Control<TBmGauge>("LedVolumeGauge")->SetCurrentLevel(70);
    panel.Control<TBmButton>("BtnPlay")->SetCurrentFrame(1);  // the pressed look while playing
    panel.Control<TBmButton>("BtnCci")->SetCurrentFrame(4);
    panel.Control<TBitSlider>("Slider")->SetKnobPos(350);
    // Moves the mute marker down from the gauge's top, keeping its column. Any check of the
    // marker's place from the skin has to come before this function is called.
    panel.Control("FrameMute")->move(panel.Control("FrameMute")->x(), 250);
}

// A failed QVERIFY2 returns from this helper only. The test is marked as failed, but the calling
// slot runs on after the call.
void Save(QWidget& widget, const QString& name) {
    const QString path = ScreenshotFolder() + "/" + name + ".png";
    QVERIFY2(widget.grab().save(path), qPrintable(path));
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the rows for
// its namesake, which then runs once for each row. The slots are found through the meta object, so
// the class needs Q_OBJECT and the moc file included at the end of this source.
class ResourcesTest : public QObject {
    Q_OBJECT
private slots:
    void shortcutTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("keys");
        // Qt has a separate Key_Enter for the keypad and reads "Enter" as that key, so this row
        // holds the mapping to the main Return key.
        QTest::newRow("Enter is Return") << "Enter" << QKeySequence(Qt::Key_Return);
        QTest::newRow("PgDn") << "PgDn" << QKeySequence(Qt::Key_PageDown);
        QTest::newRow("PgUp") << "PgUp" << QKeySequence(Qt::Key_PageUp);
        QTest::newRow("Ins") << "Ins" << QKeySequence(Qt::Key_Insert);
        QTest::newRow("Del") << "Del" << QKeySequence(Qt::Key_Delete);
        QTest::newRow("Space") << "Space" << QKeySequence(Qt::Key_Space);
        QTest::newRow("letter") << "P" << QKeySequence(Qt::Key_P);
        QTest::newRow("arrow") << "Left" << QKeySequence(Qt::Key_Left);
        QTest::newRow("function key") << "F12" << QKeySequence(Qt::Key_F12);
        QTest::newRow("Shift") << "Shift+F" << QKeySequence(Qt::SHIFT | Qt::Key_F);
        QTest::newRow("Ctrl") << "Ctrl+M" << QKeySequence(Qt::CTRL | Qt::Key_M);
        QTest::newRow("modifier case") << "ctrl+shift+pgdn" << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown);
        // From here on the rows expect an empty sequence, which is how a text that names no single
        // usable key comes back. "A, B" belongs here too, although Qt itself would read it as two
        // keys pressed in turn.
        QTest::newRow("empty") << "" << QKeySequence();
        QTest::newRow("unknown key") << "Blorp" << QKeySequence();
        QTest::newRow("unknown modifier") << "Hyper+F" << QKeySequence();
        QTest::newRow("two keys") << "A, B" << QKeySequence();
    }
    void shortcutTexts() {
        QFETCH(QString, text);
        QFETCH(QKeySequence, keys);
        QCOMPARE(res::ShortcutFromText(text.toStdString()), keys);
    }

    void everyShortcutTextParses() {
        for (const char* name : {"japanese.dll", "korean.dll", "orvex.dll"}) {
            auto library = Load(name);
            QVERIFY(library);
            for (const res::TextEntry& text : res::LanguageTexts()) {
                // Besides the shortcuts in use, unused texts with ids from 5000 up must parse as
                // keys. Other unused texts are passed over.
                if (text.use != res::TextUse::Shortcut && !(text.use == res::TextUse::Unused && text.id >= 5000)) continue;
                const std::string value = res::LoadLangString(library.get(), text.id);
                QVERIFY2(!res::ShortcutFromText(value).isEmpty(),
                         qPrintable(QString("%1 %2: \"%3\"").arg(name, text.name, QString::fromStdString(value))));
            }
            // A text that parses could still name the wrong key, so two shortcuts are held to
            // exact keys in every library.
            QCOMPARE(res::ShortcutFromText(res::LoadLangString(library.get(), res::text::KeyPlay)),
                     QKeySequence(Qt::Key_Return));
            QCOMPARE(res::ShortcutFromText(res::LoadLangString(library.get(), res::text::KeyNextChapter)),
                     QKeySequence(Qt::Key_PageDown));
        }
    }

    // Only Japanese and Korean have libraries of their own. The other rows, with Chinese and the
    // id 0 among them, show that everything else falls to orvex.dll.
    void languageChoice_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("library");
        QTest::newRow("Japanese") << res::kLanguageJapanese << "japanese.dll";
        QTest::newRow("Korean") << res::kLanguageKorean << "korean.dll";
        QTest::newRow("English (US)") << 0x409 << "orvex.dll";
        QTest::newRow("English (UK)") << 0x809 << "orvex.dll";
        QTest::newRow("German") << 0x407 << "orvex.dll";
        QTest::newRow("Chinese") << 0x804 << "orvex.dll";
        QTest::newRow("none") << 0 << "orvex.dll";
    }
    void languageChoice() {
        QFETCH(int, language);
        QFETCH(QString, library);
        QCOMPARE(QString::fromStdString(res::LanguageLibraryName(language)), library);
    }

    // The encoding after the dot and the modifier after the @ do not change the result. German
    // keeps its own id, 0x407, although it later leads to the English library, while en_GB, C,
    // POSIX and an empty locale all give US English.
    void localeLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("language");
        QTest::newRow("ja_JP.UTF-8") << "ja_JP.UTF-8" << res::kLanguageJapanese;
        QTest::newRow("ja") << "ja" << res::kLanguageJapanese;
        QTest::newRow("ko_KR") << "ko_KR" << res::kLanguageKorean;
        QTest::newRow("de_DE@euro") << "de_DE@euro" << 0x407;
        QTest::newRow("en_GB") << "en_GB.UTF-8" << res::kLanguageEnglishUs;
        QTest::newRow("C") << "C" << res::kLanguageEnglishUs;
        QTest::newRow("POSIX") << "POSIX" << res::kLanguageEnglishUs;
        QTest::newRow("empty") << "" << res::kLanguageEnglishUs;
    }
    void localeLanguage() {
        QFETCH(QString, locale);
        QFETCH(int, language);
        QCOMPARE(res::LanguageIdFromLocale(locale.toStdString()), language);
    }

    // The libraries the rule picks for the languages we ship load from the
    // program folder and answer in their language.
    void chosenLibrariesLoad() {
        auto japanese = Load(res::LanguageLibraryName(res::kLanguageJapanese));
        auto korean = Load(res::LanguageLibraryName(res::kLanguageKorean));
        // The German id is used on purpose: it reaches the English library through the fallback.
        auto english = Load(res::LanguageLibraryName(0x407));
        QVERIFY(japanese && korean && english);
        QCOMPARE(res::LoadLangText(japanese.get(), res::text::HintPlay), QStringLiteral("再生"));
        QCOMPARE(res::LoadLangText(korean.get(), res::text::HintPlay), QStringLiteral("재생"));
        QCOMPARE(res::LoadLangText(english.get(), res::text::HintPlay), QStringLiteral("Play"));
        // A null library reads as an empty text, so callers can ask for texts even when no library
        // was loaded.
        QCOMPARE(res::LoadLangText(nullptr, res::text::HintPlay), QString());
        // An id without text in this library is also empty. QCOMPARE treats a null and an empty
        // QString as equal, so either would pass.
        QCOMPARE(res::LoadLangText(english.get(), res::text::SharedMessage4003), QString());
    }

    void panelLaysItselfOutFromEachSkin_data() {
        QTest::addColumn<QString>("path");
        for (const auto& [name, path] : Skins()) QTest::newRow(qPrintable(name)) << QString::fromStdString(path);
    }
    void panelLaysItselfOutFromEachSkin() {
        QFETCH(QString, path);
        auto skin = Load(path.toStdString());
        QVERIFY(skin);
        // A new panel for each row, so nothing placed by one skin can hide a fault in the next.
        res::TSkinPanel panel;
        QVERIFY(panel.LoadSkinLibrary(*skin));
        const QSize background = res::LoadResPixmap(*skin, res::skin::Panel).size();
        QCOMPARE(panel.size(), background);

        // Holds pointers that are used after the loop below, so SkinControls must give entries
        // that outlive that loop, not a container made for the call.
        std::vector<const res::SkinControlEntry*> dvd;
        for (const res::SkinControlEntry& entry : res::SkinControls()) {
            QWidget* control = panel.Control(entry.name);
            // The slider knob is in the table for its image, but no widget under its name is
            // required, so it is skipped before the null check.
            if (entry.kind == res::SkinControlKind::SliderKnob) continue;
            QVERIFY2(control, entry.name);
            // After LoadSkinLibrary the Video CD controls wait at kHiddenTop. The continue also
            // keeps them out of the overlap check.
            if (entry.layout == res::SkinLayout::VideoCd) {
                QCOMPARE(control->y(), res::TSkinPanel::kHiddenTop);
                continue;
            }
            // Placed at its position strings, sized to one frame, inside.
            if (entry.left) {
                QCOMPARE(control->x(), res::LoadResInteger(*skin, entry.left).value());
                QCOMPARE(control->y(), res::LoadResInteger(*skin, entry.top).value());
            }
            QVERIFY2(!control->size().isEmpty(), entry.name);
            QVERIFY2(QRect(QPoint(0, 0), background).contains(control->geometry()), entry.name);
            dvd.push_back(&entry);
        }
        // No two DVD controls overlap, but the mute marker over the gauge
        // and the panel under everything.
        for (const auto* a : dvd) {
            for (const auto* b : dvd) {
                // Comparing the pointers takes each pair once and leaves out a control paired with
                // itself.
                if (a >= b || a->kind == res::SkinControlKind::Panel || b->kind == res::SkinControlKind::Panel) continue;
                // The names are joined both ways round, because either control may come first in
                // the table.
                const bool marker = QString(a->name) + b->name == "LedVolumeGaugeFrameMute" ||
                                    QString(b->name) + a->name == "LedVolumeGaugeFrameMute";
                if (marker) continue;
                QVERIFY2(!panel.Control(a->name)->geometry().intersects(panel.Control(b->name)->geometry()),
                         qPrintable(QString("%1 overlaps %2").arg(a->name, b->name)));
            }
        }
        // Checked here because ShowDvdInPlay moves the marker away from the gauge's top.
        QCOMPARE(Frame(panel, "FrameMute").topLeft(), Frame(panel, "LedVolumeGauge").topLeft());
        QVERIFY(panel.StartLogo());

        ShowDvdInPlay(panel);
        // The logo is stopped and set to its last frame, so the screenshot does not depend on
        // timing. Frames count from 0, so a logo of 12 frames ends at 11 and a still at 0.
        panel.Control<TBmAnimation>("CompanyLogo")->SetPlay(false);
        auto* logo = panel.Control<TBmAnimation>("CompanyLogo");
        logo->SetCurrentFrame(logo->TotalFrames() - 1);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        Save(panel, "panel-" + QString(QTest::currentDataTag()));
    }

    // Borrows the rows of the panel test, so both tests see the same skins under the same tags.
    // The "-vcd" ending keeps the screenshots from overwriting each other.
    void videoCdLayoutCoversTheMenuKeys_data() { panelLaysItselfOutFromEachSkin_data(); }
    void videoCdLayoutCoversTheMenuKeys() {
        QFETCH(QString, path);
        auto skin = Load(path.toStdString());
        QVERIFY(skin);
        res::TSkinPanel panel;
        QVERIFY(panel.LoadSkinLibrary(*skin));
        // Brings the Video CD keys into the panel. It must follow LoadSkinLibrary, which sends
        // them back to kHiddenTop, as the end of this test shows.
        QVERIFY(panel.LoadSkinBitmaps(*skin));
        // Loop and return take the places of the subtitle and angle keys.
        QCOMPARE(Frame(panel, "VcdBtnLoop"), Frame(panel, "BtnSubpicture"));
        QCOMPARE(Frame(panel, "VcdBtnReturn"), Frame(panel, "BtnAngle"));
        // The number keys lie inside the panel, apart from each other, and
        // together hide the DVD menu keys.
        QRegion numbers;
        // Eleven keys, VcdBtn0 to VcdBtn10. The joined name is a temporary that lasts until the
        // end of the statement, long enough for Frame to use its pointer.
        for (int k = 0; k <= 10; ++k) {
            const QRect key = Frame(panel, ("VcdBtn" + std::to_string(k)).c_str());
            QVERIFY(panel.rect().contains(key));
            QVERIFY2(!numbers.intersects(key), qPrintable(QString("VcdBtn%1 overlaps").arg(k)));
            // Added only after the overlap check, or each key would overlap itself.
            numbers += key;
        }
        for (const char* menu_key : {"BtnTitle", "BtnMenu", "BtnResume", "BtnReturn", "BtnUp", "BtnDown", "BtnLeft",
                                     "BtnRight", "BtnSelect"}) {
            // Takes the number keys' area away from the menu key; nothing may be left. This also
            // holds for a menu key that is covered by several number keys together.
            QVERIFY2((QRegion(Frame(panel, menu_key)) - numbers).isEmpty(), menu_key);
        }
        ShowDvdInPlay(panel);
        panel.Control<TBmFrame>("LedDiscType")->SetCurrentFrame(2);
        // A Video CD shows its track on the chapter digits, the title ones blank.
        panel.Control<TBmFrame>("LedTitle")->SetCurrentFrame(0);
        panel.Control<TBmFrame>("LedTitle10")->SetCurrentFrame(10);
        panel.Control<TBmFrame>("LedTitle01")->SetCurrentFrame(10);
        panel.Control<TBmFrame>("LedPart")->SetCurrentFrame(2);
        panel.Control<TBmFrame>("LedPart10")->SetCurrentFrame(0);
        panel.Control<TBmFrame>("LedPart01")->SetCurrentFrame(4);
        panel.Control<TBmFrame>("LedRepeat")->SetCurrentFrame(0);
        panel.Control<TBmButton>("VcdBtnLoop")->SetCurrentFrame(2);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        Save(panel, "panel-" + QString(QTest::currentDataTag()) + "-vcd");

        // Back to the DVD layout: the Video CD keys leave the panel again.
        QVERIFY(panel.LoadSkinLibrary(*skin));
        // One key stands for the rest; the panel test checks all of them on a first load.
        QCOMPARE(panel.Control("VcdBtn5")->y(), res::TSkinPanel::kHiddenTop);
    }

    // Uses a language library, which loads well but holds no panel image. The play button is first
    // moved to 7, 9, so a load that placed controls before it found the image missing would show.
    void libraryWithoutPanelChangesNothing() {
        auto other = Load("orvex.dll");
        QVERIFY(other);
        res::TSkinPanel panel;
        panel.Control("BtnPlay")->move(7, 9);
        QVERIFY(!panel.LoadSkinLibrary(*other));
        QCOMPARE(panel.Control("BtnPlay")->pos(), QPoint(7, 9));
    }

    void cjkTextsRenderWithTheirFont_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("writing");
        QTest::newRow("Japanese") << "japanese.dll" << "Noto Sans CJK JP" << int(QFontDatabase::Japanese);
        QTest::newRow("Korean") << "korean.dll" << "Noto Sans CJK KR" << int(QFontDatabase::Korean);
    }
    void cjkTextsRenderWithTheirFont() {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(int, writing);
        // Asks for any font that covers the writing system, so a machine without one fails with a
        // clear message before the glyph checks.
        QVERIFY2(!QFontDatabase::families(QFontDatabase::WritingSystem(writing)).isEmpty(), "no font for the language installed");
        auto library = Load(name.toStdString());
        QVERIFY(library);
        QWidget sheet;
        auto* layout = new QVBoxLayout(&sheet);
        const QFont font(family, 11);
        // Qt quietly takes another family when the one asked for is not installed, and QFont still
        // reports the requested name. QFontInfo gives the family really used.
        QVERIFY2(QFontInfo(font).family().contains("CJK"), qPrintable(QFontInfo(font).family()));
        const QFontMetrics metrics(font);
        int shown = 0;
        for (const res::TextEntry& text : res::LanguageTexts()) {
            const QString value = res::LoadLangText(library.get(), text.id);
            // Goes by whole code points, so a character stored as a surrogate pair is looked up
            // once and not as two halves. Every text of the library is checked, not only those
            // shown on the sheet.
            for (const uint ch : value.toUcs4()) {
                QVERIFY2(metrics.inFontUcs4(ch), qPrintable(QString("%1 lacks U+%2").arg(text.name).arg(ch, 4, 16)));
            }
            // The counter only moves for texts that pass the first two conditions, so the sheet
            // shows the first, fourth, seventh and so on of those. The labels are children of the
            // sheet and are deleted with it.
            if (text.use == res::TextUse::Text && text.id < 4212 && shown++ % 3 == 0) {
                auto* label = new QLabel(QString("%1  %2").arg(text.id).arg(value), &sheet);
                label->setFont(font);
                layout->addWidget(label);
            }
        }
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        // Drawn glyphs, not empty boxes: the text covers pixels in ink.
        QImage ink(200, 40, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so without the fill the count of dark pixels would
        // mean nothing.
        ink.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&ink);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(ink.rect(), Qt::AlignCenter, res::LoadLangText(library.get(), res::text::HintPlay));
        }
        int dark = 0;
        for (int y = 0; y < ink.height(); ++y) {
            // Smoothed edges give greys, so a pixel counts as ink only when it is darker than the
            // middle, 128.
            for (int x = 0; x < ink.width(); ++x) dark += qGray(ink.pixel(x, y)) < 128;
        }
        // The image has 200 times 40, or 8000, pixels, so the text must darken more than half a
        // percent of them.
        QVERIFY2(dark > 40, qPrintable(QString("only %1 inked pixels").arg(dark)));
        // Works on a copy of the name, since replace changes the string in place: "japanese.dll"
        // becomes "japanese-texts".
        Save(sheet, QString(name).replace(".dll", "-texts"));
    }
};

// The application object must exist before any widget or font is made and outlive the tests, so it
// is declared first. The platform is not chosen here; Qt takes it from the environment or the
// command line. qExec returns the number of failed tests, so the exit code is zero only when none
// failed.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ResourcesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PanelTest.moc"
