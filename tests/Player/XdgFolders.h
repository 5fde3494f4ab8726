#pragma once
// The per-user XDG config and data folders pointed at a temporary folder for
// one test, so nothing reaches the user's own files; restored after it.
#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

struct XdgFolders {
    QTemporaryDir dir;
    QByteArray config = qgetenv("XDG_CONFIG_HOME"), data = qgetenv("XDG_DATA_HOME");
    XdgFolders() {
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    }
    ~XdgFolders() {
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_DATA_HOME", data);
    }
};
