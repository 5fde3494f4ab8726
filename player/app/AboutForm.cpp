/*
 * Builds a modal box of labels, a drawn disc and an OK button, and fills in its texts from the
 * dialog context. The constructor creates the widgets first and then calls
 * ApplyLanguageResources(), which writes into them and can be called again for new texts. The web
 * address is built apart from those texts, because its colour depends on the palette and has to be
 * redone when that changes.
 */
#include "AboutForm.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>

#include "ResourceIds.h"

namespace app {
namespace {

// A disc drawn in the palette's highlight colour.
QPixmap DiscImage(const QPalette& palette, int size) {
    QPixmap image(size, size);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The centre lies up and left of the middle, so the disc looks lit from there; at size 64 it
    // is at 22.4 with a radius of 44.8.
    QRadialGradient shine(size * 0.35, size * 0.35, size * 0.7);
    shine.setColorAt(0, palette.color(QPalette::Highlight).lighter(160));
    shine.setColorAt(1, palette.color(QPalette::Highlight).darker(120));
    p.setBrush(shine);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    // The hole is painted in the window's colour, not cut out, so the picture suits only that
    // background.
    p.setBrush(palette.color(QPalette::Window));
    p.drawEllipse(QPointF(size / 2.0, size / 2.0), size * 0.12, size * 0.12);
    return image;
}

}  // namespace

// The context is kept by reference and must outlive the form.
TAboutForm::TAboutForm(const DialogContext& context, QWidget* parent) : QDialog(parent), m_context(context) {
    setObjectName("AboutForm");
    setModal(true);
    ImageAbout = new QLabel(this);
    ImageAbout->setPixmap(DiscImage(palette(), 64));
    LabelProductName = new QLabel("Orvex Soft", this);
    QFont big = LabelProductName->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    LabelProductName->setFont(big);
    LabelVersion = new QLabel(this);
    LabelNotice = new QLabel(this);
    LabelNotice->setWordWrap(true);
    LabelUrl = new QLabel(this);
    LabelUrl->setObjectName("LabelUrl");
    ShowUrl();
    LabelUrl->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(LabelUrl, &QLabel::linkActivated, this, [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    LabelReseller = new QLabel(this);
    LabelDescription = new QLabel(this);
    LabelDescription->setObjectName("LabelDescription");
    LabelDescription->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    BtnOk = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    BtnOk->setDefault(true);
    // The value 1 equals QDialog::Accepted, so exec() reports OK as accepted.
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(1); });

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(LabelProductName);
    text->addWidget(LabelVersion);
    text->addSpacing(8);
    text->addWidget(LabelDescription);
    text->addWidget(LabelNotice);
    text->addWidget(LabelUrl);
    text->addWidget(LabelReseller);
    auto* top = new QHBoxLayout;
    top->setSpacing(18);
    top->addWidget(ImageAbout, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 14);
    layout->addLayout(top);
    layout->addSpacing(10);
    layout->addWidget(buttons);
    // Keeps the dialog at its size hint, so it follows longer or shorter texts and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ApplyLanguageResources();
}

void TAboutForm::ApplyLanguageResources() {
    BtnOk->setText(m_context.Text(res::text::WordOk, BtnOk->text()));
    setWindowTitle(m_context.Text(res::text::AboutCaption, "About"));
    LabelNotice->setText(m_context.Text(res::text::AboutNotice));
    LabelDescription->setText(m_context.Text(res::text::AboutDescription, "DVD-Video, Video CD and MPEG file player for Linux."));
    // The text needs a %1 for the number to show; the English one gives "Version 1.10".
    LabelVersion->setText(m_context.Text(res::text::AboutVersion, "Version %1").arg(kVersion));
}

QColor TAboutForm::ReadableLinkColour(const QPalette& palette) {
    const QColor link = palette.color(QPalette::Link), background = palette.color(QPalette::Window);
    constexpr int kReadableDifference = 100;  // in lightness, 0..255
    // A pure blue link (lightness about 127) stays on white (255), but on a dark grey of 32 the
    // gap is only 95 and the light blue is used.
    if (std::abs(link.lightness() - background.lightness()) >= kReadableDifference) return link;
    return background.lightness() < 128 ? QColor(0x9c, 0xc8, 0xff) : QColor(0x00, 0x3c, 0xa0);
}

void TAboutForm::ShowUrl() {
    // The colour is written into the markup as #rrggbb, so a later palette change does not reach
    // it without a new call.
    LabelUrl->setText(QString("<a href=\"%1\" style=\"color:%2\">%1</a>")
                          .arg(kUrl, ReadableLinkColour(palette()).name()));
}

void TAboutForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) ShowUrl();
}

void TAboutForm::showEvent(QShowEvent* event) {
    // Comes before the base handler on each show, so the reseller label is hidden again every
    // time.
    FormShow();
    QDialog::showEvent(event);
}

void TAboutForm::FormShow() { LabelReseller->hide(); }

}  // namespace app
