// The panel's caption key and what it drives: the DVD caption browser, and
// for a Video CD the caption engine's rows over the video window with its
// channel and font menu (VcdCaptions.h).
#include <QCursor>
#include <QFile>

#include "Bmbutton.h"
#include "CaptionBrowser.h"
#include "Ccictrl2.h"
#include "EngineBindings.h"
#include "File.h"
#include "MainCtrl.h"
#include "VcdCaptions.h"

namespace app {
namespace {

// The Video CD component as the caption controls use it.
class CdpilotCaptionPlayer final : public VcdCaptionPlayer {
public:
    // Holds only a reference to the component, which the panel's Video CD navigator binding
    // supplies. The adapter must therefore be destroyed before that binding goes; DropCaptions
    // sees to it.
    explicit CdpilotCaptionPlayer(TCdpilotigator& component) : m_component(component) {}
    std::uint32_t GetPrecisePosition() override { return m_component.GetPrecisePosition(); }
    void SetPrecisePosition(std::uint32_t ms) override { m_component.SetPrecisePosition(ms); }
    std::uint32_t GetStartPosition() override { return m_component.GetStartPosition(); }
    std::uint32_t GetEndPosition() override { return m_component.GetEndPosition(); }
    int GetMotion() override { return m_component.GetMotion(); }
    void SetPause(bool on) override { m_component.SetPause(on); }
    void Play(std::uint32_t from_ms, std::uint32_t to_ms) override { m_component.Play(from_ms, to_ms); }

private:
    TCdpilotigator& m_component;
};

// The caption engine component. Its browser window belongs to the caption
// engine; the stand-in engine has none, so nothing is sent to it.
class CciCaptionEngine final : public VcdCaptionEngine {
public:
    // Gives the panel the calls that the VcdCaptionEngine interface lacks: IsBound, SetFileName
    // and Open, which CaptionsItemTypeChanged uses to load a disc's caption list.
    TCCIControl& Control() { return m_control; }
    std::int32_t Run(std::uint32_t position) override { return m_control.Run(position); }
    std::int32_t DispRows() override { return m_control.DispRows(); }
    void GetDisplayInfo(cci::TCCI_DISPLAYINFO_PARAM* record) override { m_control.GetDisplayInfo(record); }
    std::uint32_t SkipPos() override { return m_control.SkipPos(); }
    void MoveCapPos(std::uint32_t position) override { m_control.MoveCapPos(position); }
    bool IsChannel_1() override { return m_control.IsChannel_1(); }
    bool IsChannel_2() override { return m_control.IsChannel_2(); }
    void SetChannel(std::int32_t channel) override { m_control.SetChannel(channel); }
    void SetBrowserVisible(bool visible) override { m_control.SetBrowserVisible(visible); }
    bool BrowserVisible() override { return m_control.BrowserVisible(); }
    void SendBrowserMessage(int) override {}
    void Close() override { m_control.Close(); }

private:
    TCCIControl m_control;
};

}  // namespace

// Members are destroyed in reverse order of declaration, so vcd, declared last, goes before the
// engine and player it was built on. Keep that order when adding a member.
struct TMainCtrlForm::CaptionParts {
    std::unique_ptr<TDvdCCIBrowser> browser;
    // The controls before what they use, so they go first.
    std::unique_ptr<CdpilotCaptionPlayer> vcd_player;
    std::unique_ptr<CciCaptionEngine> engine;
    std::unique_ptr<VcdCaptionControls> vcd;
};

// The header only declares CaptionParts, so m_captions carries this function as its deleter and
// the type needs to be complete only here. The local unique_ptr frees the record on return, after
// the controls and then the browser have gone.
void TMainCtrlForm::DeleteCaptionParts(CaptionParts* parts) {
    if (!parts) return;
    const std::unique_ptr<CaptionParts> owned(parts);
    owned->vcd.reset();
    owned->browser.reset();
}

TMainCtrlForm::CaptionParts& TMainCtrlForm::Captions() {
    // m_captions has a different deleter type from make_unique's result, so the raw pointer is
    // handed over; reset keeps DeleteCaptionParts as the deleter.
    if (!m_captions) m_captions.reset(std::make_unique<CaptionParts>().release());
    return *m_captions;
}

TDvdCCIBrowser* TMainCtrlForm::CaptionBrowser() {
    CaptionParts& parts = Captions();
    if (!parts.browser) {
        CaptionBrowserContext context;
        // The engine components are looked up at each call, because the panel can release and
        // remake them while the browser is kept. CaptionRoot and the language library are read
        // once, here, so a later change to either does not reach an existing browser.
        context.navigator = [this] { return m_navigator.get(); };
        context.disc_manager = [this] { return m_disc_manager.get(); };
        context.source = [this] { return m_navigator ? m_navigator->CaptionSource() : nullptr; };
        context.caption_root = CaptionRoot;
        context.language = m_language.get();
        if (m_options.message_box)
            context.message_box = [this](const QString& text) { m_options.message_box(text, TDvdCCIBrowser::kCaption); };
        parts.browser = std::make_unique<TDvdCCIBrowser>(std::move(context));
    }
    return parts.browser.get();
}

// Creates nothing, unlike Captions(), so callers can use it to test whether there are controls.
VcdCaptionControls* TMainCtrlForm::VcdCaptions() { return m_captions ? m_captions->vcd.get() : nullptr; }

// The browser object stays, and CaptionBrowser() returns the same one afterwards.
void TMainCtrlForm::CloseCaptionBrowser() {
    if (m_captions && m_captions->browser) m_captions->browser->StopAndClose();
}

void TMainCtrlForm::DropCaptions() {
    if (!m_captions) return;
    CloseCaptionBrowser();
    // The controls go before the engine and the player they work on. With vcd null, the next
    // CaptionsItemTypeChanged builds all three again on the component of that moment.
    m_captions->vcd.reset();
    m_captions->engine.reset();
    m_captions->vcd_player.reset();
}

void TMainCtrlForm::WireCaptions() {
    TBmButton* button = Button("BtnCci");
    // A panel without this button simply gets no caption key.
    if (!button) return;
    connect(button, &TSkinControl::OnClick, this, &TMainCtrlForm::BtnCciClick);
    connect(button, &TSkinControl::OnMouseDown, this,
            [this](Qt::MouseButton b, Qt::MouseButtons, QPoint) { BtnCciMouseDown(b); });
}

void TMainCtrlForm::BtnCciClick() {
    if (MediaType == kMediaDvd) {
        // Outside the title domain, as in a disc menu, the key does nothing and no browser is
        // made.
        if (!m_navigator || m_navigator->GetDomain() != kTitleDomain) return;
        TDvdCCIBrowser* browser = CaptionBrowser();
        browser->SetTitle(m_navigator->GetTitle());
        browser->show();
        browser->raise();
    } else if (MediaType == kMediaVcd20) {
        if (VcdCaptionControls* vcd = VcdCaptions()) vcd->BtnCciClick();
    }
}

void TMainCtrlForm::BtnCciMouseDown(Qt::MouseButton button) {
    if (button != Qt::RightButton || MediaType != kMediaVcd20) return;
    if (VcdCaptionControls* vcd = VcdCaptions()) vcd->PopupCci().popup(QCursor::pos());
}

void TMainCtrlForm::VcdCaptionMessage(int message, std::uint32_t wparam, std::uint32_t lparam) {
    if (VcdCaptionControls* vcd = VcdCaptions()) vcd->WindowMessage(message, wparam, lparam);
}

void TMainCtrlForm::CaptionsItemTypeChanged(int item_type) {
    CaptionParts& parts = Captions();
    // The cast gives null both when there is no Video CD component and when it is of another kind;
    // either way no new controls are made.
    auto* binding = dynamic_cast<VcdNavigatorBinding*>(m_vcd_navigator.get());
    if (!parts.vcd && binding) {
        parts.vcd_player = std::make_unique<CdpilotCaptionPlayer>(binding->Component());
        parts.engine = std::make_unique<CciCaptionEngine>();
        parts.vcd = std::make_unique<VcdCaptionControls>(
            *parts.vcd_player, *parts.engine, m_overlay.get(),
            [this](int frame, bool enabled) { SetButtonLook("BtnCci", frame, enabled); });
    }
    if (!parts.vcd) {
        // No caption engine for this component: the key stays off.
        SetButtonLook("BtnCci", kCciFrameDisabled, false);
        m_cci_active = false;
        return;
    }
    // A disc's caption list lies in the caption folder under its number.
    bool named = parts.engine->Control().IsBound();
    // The file is looked for only while the engine has nothing bound. The name is the disc's
    // number as eight hex digits: 0x1A2B gives CCIDATA/00001a2b.vcc. If the file is missing, named
    // stays false and the controls are still told the item type.
    if (!named && m_disc_manager && (item_type == 1 || item_type == 2)) {
        const QString root = CaptionRoot.isEmpty() ? QString::fromStdString(platform::user_data_folder()) : CaptionRoot;
        const QString file = root + "/CCIDATA/" + QString::asprintf("%08x.vcc", m_disc_manager->GetMagicNumber());
        if (QFile::exists(file)) {
            parts.engine->Control().SetFileName(file);
            named = parts.engine->Control().Open(0);
        }
    }
    parts.vcd->ItemTypeChanged(item_type, named);
    // Read after ItemTypeChanged, so that the panel's flag follows what the controls have just
    // decided.
    m_cci_active = parts.vcd->CaptionsActive;
}

// Keeps the controls for the next item, whereas DropCaptions destroys them.
void TMainCtrlForm::ReleaseVcdCaptions() {
    if (VcdCaptionControls* vcd = VcdCaptions()) vcd->Release();
    m_cci_active = false;
}

void TMainCtrlForm::RefreshCaptionBrowser() {
    // A hidden or never opened browser is skipped, so a refresh never creates one.
    if (MediaType == kMediaDvd && m_captions && m_captions->browser && m_captions->browser->isVisible())
        m_captions->browser->RefreshFromPlayback();
}

}  // namespace app
