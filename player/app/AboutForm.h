#pragma once
// TAboutForm: the about box, with the product name, the version "1.10", the
// rights notice from the language library and the maker's web address,
// which opens in the desktop's browser when clicked.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "DialogContext.h"

namespace app {

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kVersion = "1.10";
    static constexpr const char* kUrl = "https://www.orvex-soft.example/";

    explicit TAboutForm(const DialogContext& context, QWidget* parent = nullptr);

    QLabel* ImageAbout;
    QLabel* LabelProductName;
    QLabel* LabelVersion;
    QLabel* LabelNotice;
    QLabel* LabelUrl;
    QLabel* LabelReseller;

    QLabel* LabelDescription;
    QPushButton* BtnOk;

    void ApplyLanguageResources();
    void FormShow();
    // The web address's colour: the palette's link colour where it reads
    // on the window's background, else a light or dark blue that does.
    static QColor ReadableLinkColour(const QPalette& palette);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ShowUrl();
    const DialogContext& m_context;
};

}  // namespace app
