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
    QPushButton* BtnOk;

    void ApplyLanguageResources();
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    const DialogContext& m_context;
};

}  // namespace app
