// The language libraries' own two images: a banner with the word mark and
// a picture for the about box, subtitled in the library's language.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <stdexcept>

#include "Art.h"
#include "ResourceIds.h"
#include "SkinMaker.h"

namespace skingen {
namespace {

// Languages other than ja and ko get the English line, so an unknown code still produces art
// instead of failing.
QString Subtitle(const QString& language) {
    if (language == QLatin1String("ja")) return QStringLiteral("DVD・ビデオ CD プレーヤー");
    if (language == QLatin1String("ko")) return QStringLiteral("DVD·비디오 CD 플레이어");
    return QStringLiteral("DVD and Video CD Player");
}

// Branches on the same codes as Subtitle, because Japanese and Korean text needs a family with
// those glyphs. A language added to one function needs checking in the other.
QString FontFamily(const QString& language) {
    if (language == QLatin1String("ja")) return QStringLiteral("Noto Sans CJK JP");
    if (language == QLatin1String("ko")) return QStringLiteral("Noto Sans CJK KR");
    return QStringLiteral("DejaVu Sans");
}

// A new QImage holds uninitialised pixels, so the gradient has to cover the whole rectangle before
// anything else is drawn.
QImage Canvas(int width, int height, const Style& style) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient fill(0, 0, 0, height);
    fill.setColorAt(0, style.panel_top);
    fill.setColorAt(1, style.panel_bottom);
    p.fillRect(image.rect(), fill);
    return image;
}

void Save(const QImage& image, const QString& path) {
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

}  // namespace

// Relies on the order of the bitmap table: entry 0 is the banner and entry 1 the picture. The
// table also gives their sizes and the ids used as file names.
void WriteLanguageArt(const QString& language, const QString& folder) {
    QDir().mkpath(folder);
    const Style& style = *FindStyle("graphite");
    const auto bitmaps = res::LanguageBitmaps();

    const res::LanguageBitmapEntry& banner_entry = bitmaps[0];
    QImage banner = Canvas(banner_entry.width, banner_entry.height, style);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&banner);
        PaintLogo(p, QRectF(4, 0, banner.width() - 8, banner.height()), style, 1.0, 120);
    }
    Save(banner, folder + QStringLiteral("/%1.png").arg(banner_entry.id));

    const res::LanguageBitmapEntry& picture_entry = bitmaps[1];
    QImage picture = Canvas(picture_entry.width, picture_entry.height, style);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        // A large disc behind the word mark, cut by the right edge.
        const QPointF c(picture.width() * 0.86, picture.height() * 0.42);
        QRadialGradient disc(c, 120);
        disc.setColorAt(0, style.accent.lighter(130));
        disc.setColorAt(1, style.accent.darker(170));
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        // The opacity dims only the large disc; it goes back to 1 before the hub and the
        // lettering, which must stay solid.
        p.setOpacity(0.35);
        p.drawEllipse(c, 120, 120);
        p.setOpacity(1);
        p.setBrush(style.panel_top);
        p.drawEllipse(c, 18, 18);
        PaintLogo(p, QRectF(22, 52, 220, 56), style, 1.0, 120);
        QFont font(FontFamily(language));
        font.setPixelSize(15);
        p.setFont(font);
        p.setPen(style.icon);
        // Text and logo sit at fixed pixel positions that do not scale with the table's size. This
        // box ends at x 306 and y 142, so a smaller picture would cut it.
        p.drawText(QRectF(26, 118, 280, 24), Qt::AlignLeft | Qt::AlignVCenter, Subtitle(language));
        p.setPen(QPen(style.accent, 2));
        p.drawLine(QPointF(28, 150), QPointF(90, 150));
    }
    Save(picture, folder + QStringLiteral("/%1.png").arg(picture_entry.id));

    QFile manifest(folder + "/art.manifest");
    // QString::arg replaces every occurrence of the lowest marker, so one id fills both the bitmap
    // number and its file name.
    const QByteArray text = QStringLiteral("# Language images, made by orvex_skingen.\nbitmap %1 %1.png\nbitmap %2 %2.png\n")
                                .arg(banner_entry.id)
                                .arg(picture_entry.id)
                                .toUtf8();
    if (!manifest.open(QIODevice::WriteOnly | QIODevice::Truncate) || manifest.write(text) < 0) {
        throw std::runtime_error("cannot write " + manifest.fileName().toStdString());
    }
}

}  // namespace skingen
