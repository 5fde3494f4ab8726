// The player as the desktop's play command for DVDs, in temporary XDG
// folders: the desktop entry and the default in mimeapps.list come and go,
// and the user's other defaults are left as they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "AutoPlay.h"
#include "XdgFolders.h"

namespace {

QString Text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(AutoPlay, OnWritesTheEntryAndTheDefaultOffTakesThemAway) {
    XdgFolders xdg;
    EXPECT_EQ(app::DesktopEntryPath(), xdg.dir.filePath("data/applications/orvex.desktop"));
    EXPECT_EQ(app::MimeAppsPath(), xdg.dir.filePath("config/mimeapps.list"));
    ASSERT_TRUE(app::SetAutoPlayHandler(true, "/opt/orvex/bin/Orvex"));
    const QString entry = Text(app::DesktopEntryPath());
    EXPECT_TRUE(entry.contains("Exec=\"/opt/orvex/bin/Orvex\" %f\n"));
    EXPECT_TRUE(entry.contains("MimeType=x-content/video-dvd;\n"));
    EXPECT_EQ(Text(app::MimeAppsPath()), "[Default Applications]\nx-content/video-dvd=orvex.desktop;\n");
    ASSERT_TRUE(app::SetAutoPlayHandler(true, "/opt/orvex/bin/Orvex"));
    EXPECT_EQ(Text(app::MimeAppsPath()), "[Default Applications]\nx-content/video-dvd=orvex.desktop;\n") << "once";

    ASSERT_TRUE(app::SetAutoPlayHandler(false, "/opt/orvex/bin/Orvex"));
    EXPECT_FALSE(QFile::exists(app::DesktopEntryPath()));
    EXPECT_EQ(Text(app::MimeAppsPath()), "[Default Applications]\n");
}

TEST(AutoPlay, OtherDefaultsAreLeftAlone) {
    XdgFolders xdg;
    const QString before =
        "[Added Associations]\nx-content/video-dvd=vlc.desktop;\n\n[Default Applications]\n"
        "text/plain=gedit.desktop;\nx-content/video-dvd=vlc.desktop;\n\n[Removed Associations]\n";
    {
        QFile file(app::MimeAppsPath());
        QDir().mkpath(xdg.dir.filePath("config"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before.toUtf8());
    }
    // Off while another program is the default: nothing changes.
    ASSERT_TRUE(app::SetAutoPlayHandler(false, "/usr/bin/Orvex"));
    EXPECT_EQ(Text(app::MimeAppsPath()), before);
    // On replaces the default in its section only.
    ASSERT_TRUE(app::SetAutoPlayHandler(true, "/usr/bin/Orvex"));
    QString expected = before;
    expected.replace("text/plain=gedit.desktop;\nx-content/video-dvd=vlc.desktop;",
                     "text/plain=gedit.desktop;\nx-content/video-dvd=orvex.desktop;");
    EXPECT_EQ(Text(app::MimeAppsPath()), expected);
    ASSERT_TRUE(app::SetAutoPlayHandler(false, "/usr/bin/Orvex"));
    QString removed = before;
    removed.replace("text/plain=gedit.desktop;\nx-content/video-dvd=vlc.desktop;\n", "text/plain=gedit.desktop;\n");
    EXPECT_EQ(Text(app::MimeAppsPath()), removed);
}

}  // namespace
