// The player program: one per user; the control panel is its main window.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "EngineBindings.h"
#include "MainCtrl.h"
#include "PowerEvents.h"
#include "QuitSignals.h"
#include "SingleInstance.h"

int main(int argc, char** argv) {
    // A second start ends at once, before any window.
    app::SingleInstance instance;
    if (!instance.IsFirst()) {
        std::fprintf(stderr, "Orvex: the player is already running\n");
        return 0;
    }
    QApplication application(argc, argv);
    application.setApplicationName("Orvex");
    try {
        // The engine components bind the engine libraries by name, from
        // the program's folder first.
        app::EngineBindings engines;
        app::PanelOptions options;
        options.engines = &engines;
        app::TMainCtrlForm panel(std::move(options));
        app::PowerEvents power;
        app::ScreenSaverInhibitor no_screen_saver;
        QObject::connect(&power, &app::PowerEvents::QuerySuspend, &panel,
                         [&panel] { panel.PowerBroadcast(app::kPowerQuerySuspend); });
        QObject::connect(&power, &app::PowerEvents::Resumed, &panel,
                         [&panel] { panel.PowerBroadcast(app::kPowerResumeSuspend); });
        app::QuitSignals quit_signals;
        QObject::connect(&quit_signals, &app::QuitSignals::QuitRequested, &application, &QCoreApplication::quit);
        // A session that ends closes the panel, which keeps the settings.
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &panel, [&panel] { panel.close(); });
        panel.show();
        if (panel.Terminated()) return 0;
        // A media file named on the command line plays as if dropped on the
        // panel (discs and images are drives: ORVEX_DRIVES).
        if (const QStringList words = application.arguments(); words.size() > 1 && QFileInfo(words[1]).isFile())
            QTimer::singleShot(0, &panel, [&panel, file = words[1]] { panel.PlayDroppedFile(file); });
        return application.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, "Orvex", error.what());
        return 0;
    }
}
