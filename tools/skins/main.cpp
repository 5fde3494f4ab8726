// orvex_skingen: draws the skin libraries' and language libraries' images.
//   orvex_skingen skin <style> <folder>       every image of a skin and its manifest
//   orvex_skingen language <ja|ko|en> <folder>   a language library's two images and their manifest
//   orvex_skingen styles                      lists the styles
#include <QGuiApplication>
#include <cstdio>
#include <exception>

#include "SkinMaker.h"
#include "Style.h"

int main(int argc, char** argv) {
    // Drawing needs fonts but no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 2 && args[1] == "styles") {
            for (const skingen::Style& style : skingen::Styles()) std::printf("%s\n", style.name.c_str());
            return 0;
        }
        if (args.size() == 4 && args[1] == "skin") {
            const skingen::Style* style = skingen::FindStyle(args[2].toStdString());
            if (!style) {
                std::fprintf(stderr, "orvex_skingen: no style %s\n", qPrintable(args[2]));
                return 1;
            }
            skingen::WriteSkin(*style, args[3]);
            return 0;
        }
        if (args.size() == 4 && args[1] == "language") {
            skingen::WriteLanguageArt(args[2], args[3]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvex_skingen: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: orvex_skingen skin <style> <folder> | language <ja|ko|en> <folder> | styles\n");
    return 2;
}
