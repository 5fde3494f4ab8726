#pragma once
// A control panel on Qt's offscreen platform with the built skins and
// language libraries, fake engine components, a fake mixer, and its
// settings and password files in a folder of its own.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "../Package/FakeMixer.h"
#include "FakeEngines.h"
#include "Library.h"
#include "MainCtrl.h"
#include "Settings.h"
#include "TestSupport.h"


// Declares the drive table (the ORVEX_DRIVES setting) for a test, and restores it.
struct ScopedDrives {
    std::optional<std::string> saved = platform::settings().stored(platform::Setting::Drives);
    explicit ScopedDrives(const QString& drives) {
        platform::settings().set(platform::Setting::Drives, drives.toStdString());
    }
    ~ScopedDrives() {
        platform::settings().assign(platform::Setting::Drives, saved);
    }
    ScopedDrives(const ScopedDrives&) = delete;
    ScopedDrives& operator=(const ScopedDrives&) = delete;
};

struct PanelFixture {
    QTemporaryDir dir;
    FakeEngineFactory engines;
    QStringList messages;
    int terminations = 0;
    bool with_mixer = true;
    app::PanelOptions options;
    std::unique_ptr<app::TMainCtrlForm> panel;

    PanelFixture() {
        options.program_folder = QString::fromStdString(platform::program_folder());
        options.settings_path = dir.filePath("config/Velk/Orvex Soft.ini");
        options.password_path = dir.filePath("orvex.dat").toStdString();
        options.language_id = 0x409;
        options.engines = &engines;
        options.companion = false;
        options.message_box = [this](const QString& text, const QString&) { messages << text; };
        options.terminate = [this] { ++terminations; };
        options.mixer_opener = [this](int) {
            platform::MixerOpen open;
            if (with_mixer)
                open.device = std::make_unique<FakeMixer>(
                    "fake", std::vector<FakeMixer::Element>{FakeMixer::Line("Master", 2, 40000), FakeMixer::Line("PCM", 2, 30000),
                                                    FakeMixer::Line("Line", 2, 20000), FakeMixer::Line("CD", 2, 10000)});
            else
                open.note = "no sound card";
            return open;
        };
    }

    // Makes and shows the panel; with `engines_too` has the initialisation
    // tick make the components now rather than a second later (the panel
    // test of the tick itself waits for the real one).
    app::TMainCtrlForm& Start(bool engines_too = true) {
        panel = std::make_unique<app::TMainCtrlForm>(options);
        panel->show();
        if (engines_too) {
            QTimer& tick = panel->InitializationTimer();
            const int interval = tick.interval();
            if (tick.isActive()) tick.start(0);
            WaitFor([&] { return panel->Navigator() != nullptr || panel->Terminated(); });
            if (!tick.isActive()) tick.setInterval(interval);
        }
        return *panel;
    }
};
