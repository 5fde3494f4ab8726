/*
 * Binds the caption engine's single entry point at run time and turns method calls into commands
 * sent through it. The pointer m_send is the state to watch: Open looks it up, Close clears it,
 * and while it is null the setters only store their values. Open hands the stored channel, start
 * sector and browser visibility to the engine. After that Run passes in a position and turns the
 * engine's answer into signals.
 */
#include "Ccictrl2.h"

#include <algorithm>
#include <cstring>

#include "MessageBox.h"

namespace {
constexpr const char* kLibraryName = "cci32.dll";
}

TCCIControl::TCCIControl(QObject* owner) : QObject(owner) {}

TCCIControl::~TCCIControl() { Close(); }

std::int32_t TCCIControl::Send(std::int32_t command, std::int32_t value, void* pointer) {
    return m_send ? m_send(command, value, pointer) : 0;
}

bool TCCIControl::Open(std::uint32_t parent_window) {
    if (!m_library) {
        m_library = platform::Library::load(kLibraryName);
        if (!m_library) {
            platform::show_message_box("Cannot load cci32.dll", "Error");
            return false;
        }
    }
    // Looked up on each Open, even when the library is still loaded from before. Once it is found,
    // a false return further down leaves m_send set, so IsBound() is then true although no file is
    // open.
    m_send = m_library->function<CCISendCommandFn>("CCISendCommand");
    if (!m_send) return false;
    if (m_file_name == QStringLiteral("0")) return false;

    cci::TCCI_OPEN_PARAM param{};
    param.ParentWindow = parent_window;
    const QByteArray name = m_file_name.toLocal8Bit();
    // Compares encoded bytes, not QString characters, since one character may take several bytes.
    // A name that exactly fills the array is refused too, as it leaves no room for the NUL that
    // the zeroed param supplies.
    if (static_cast<std::size_t>(name.size()) >= sizeof param.FileName) {
        // Never cut: a shortened name could open another file.
        platform::show_message_box("Caption file name too long", "Error");
        return false;
    }
    std::memcpy(param.FileName, name.constData(), std::min<std::size_t>(name.size(), sizeof param.FileName - 1));
    param.Channel = static_cast<std::uint16_t>(m_channel);
    // kStart is sent only after kOpen answered non-zero; if either answers 0, kClose follows.
    if (Send(cci::kOpen, 0, &param) == 0 || Send(cci::kStart) == 0) {
        Send(cci::kClose);
        return false;
    }
    Send(cci::kSetStartSector, static_cast<std::int32_t>(m_start_sector));
    Send(cci::kMovePosition, 0);
    m_browser_window = static_cast<std::uint32_t>(Send(cci::kBrowserWindow, static_cast<std::int32_t>(parent_window)));
    if (m_browser_visible) Send(cci::kShowBrowser);
    return true;
}

// The order matters: kClose needs the library loaded, and m_send points into it, so it is cleared
// before the library is released. A second call does nothing.
void TCCIControl::Close() {
    if (m_send) Send(cci::kClose);
    m_send = nullptr;
    m_library.reset();
}

std::int32_t TCCIControl::Run(std::uint32_t position) {
    if (!m_send) return 0;
    const std::int32_t result = Send(cci::kRun, static_cast<std::int32_t>(position));
    switch (result) {
    case cci::kErase: emit OnCapErase(this); break;
    case cci::kDisplay:
        // Fetched before the signal, so a directly connected slot already reads the new DispRows;
        // SkipPos below works the same way.
        m_disp_rows = Send(cci::kDisplayRows);
        emit OnCapDisplay(this);
        break;
    case cci::kSkip:
        m_skip_pos = static_cast<std::uint32_t>(Send(cci::kSkipPosition));
        emit OnCapSkip(this);
        break;
    default: break;
    }
    return result;
}

bool TCCIControl::IsChannel_1() { return m_send && Send(cci::kIsChannel1) != 0; }
bool TCCIControl::IsChannel_2() { return m_send && Send(cci::kIsChannel2) != 0; }

void TCCIControl::MoveCapPos(std::uint32_t position) {
    if (m_send) Send(cci::kMovePosition, static_cast<std::int32_t>(position));
}

void TCCIControl::GetDisplayInfo(cci::TCCI_DISPLAYINFO_PARAM* record) {
    if (!m_send || !record) return;
    cci::TCCI_DISPLAYINFO_PARAM info{};
    Send(cci::kGetDisplayInfo, 0, &info);
    // Ends the text even if the engine filled the whole array.
    info.Text[sizeof info.Text - 1] = '\0';
    *record = info;
}

void TCCIControl::SetBrowserRect(const orvex::Rect* rect) {
    if (!rect) return;
    // Kept even while unbound; the engine gets the edges narrowed to 16 bits.
    m_browser_rect = *rect;
    if (!m_send) return;
    cci::BrowserRect record{static_cast<std::uint16_t>(rect->left), static_cast<std::uint16_t>(rect->top),
                            static_cast<std::uint16_t>(rect->right), static_cast<std::uint16_t>(rect->bottom)};
    Send(cci::kSetBrowserRect, 0, &record);
}

void TCCIControl::GetBrowserRect(orvex::Rect* rect) {
    if (!m_send || !rect) return;
    cci::BrowserRect record{};
    Send(cci::kGetBrowserRect, 0, &record);
    *rect = orvex::Rect{record.Left, record.Top, record.Right, record.Bottom};
}

void TCCIControl::SetStartSector(std::uint32_t sector) {
    m_start_sector = sector;
    if (m_send) Send(cci::kSetStartSector, static_cast<std::int32_t>(sector));
}

void TCCIControl::SetChannel(std::int32_t channel) {
    m_channel = channel;
    if (m_send) Send(cci::kSetChannel, channel);
}

void TCCIControl::SetBrowserVisible(bool visible) {
    m_browser_visible = visible;
    if (m_send) Send(visible ? cci::kShowBrowser : cci::kHideBrowser);
}
