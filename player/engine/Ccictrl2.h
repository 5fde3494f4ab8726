#pragma once
// TCCIControl: the caption engine component. It binds the caption engine
// library (cci32) and drives it through its one entry CCISendCommand: opens
// the engine on a caption file, polls it with the playing position and
// raises OnCapDisplay, OnCapErase or OnCapSkip as the engine answers. GUI
// thread only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

#include "Geometry.h"
#include "Library.h"
#include "cci32.h"

class TCCIControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint32 StartSector READ StartSector WRITE SetStartSector)
    Q_PROPERTY(bool BrowserVisible READ BrowserVisible WRITE SetBrowserVisible)
    Q_PROPERTY(qint32 Channel READ Channel WRITE SetChannel)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(quint32 SkipPos READ SkipPos)
    Q_PROPERTY(qint32 DispRows READ DispRows)
public:
    explicit TCCIControl(QObject* owner = nullptr);
    ~TCCIControl() override;

    // Loads the engine when needed and opens it on FileName; false when the
    // library or its entry is missing, FileName is "0", or the engine
    // refuses (it is then closed, the library stays loaded).
    bool Open(std::uint32_t parent_window);
    void Close();
    // Polls the engine at `position`; raises the matching event and returns
    // the engine's answer (0 when not bound).
    std::int32_t Run(std::uint32_t position);

    bool IsChannel_1();
    bool IsChannel_2();
    void MoveCapPos(std::uint32_t position);
    void GetDisplayInfo(cci::TCCI_DISPLAYINFO_PARAM* record);
    void SetBrowserRect(const orvex::Rect* rect);
    void GetBrowserRect(orvex::Rect* rect);
    std::uint32_t GetBrowserWindow() const { return m_browser_window; }

    std::uint32_t StartSector() const { return m_start_sector; }
    void SetStartSector(std::uint32_t sector);
    std::int32_t Channel() const { return m_channel; }
    void SetChannel(std::int32_t channel);
    bool BrowserVisible() const { return m_browser_visible; }
    void SetBrowserVisible(bool visible);
    QString FileName() const { return m_file_name; }
    void SetFileName(const QString& name) { m_file_name = name; }
    std::uint32_t SkipPos() const { return m_skip_pos; }
    std::int32_t DispRows() const { return m_disp_rows; }

    void SetTransparent(bool flag) { m_transparent = flag; }
    void SetOutline(bool flag) { m_outline = flag; }
    void SetCaptionVisible(bool flag) { m_caption_visible = flag; }
    bool IsBound() const { return m_send != nullptr; }

signals:
    void OnCapDisplay(TCCIControl* sender);
    void OnCapErase(TCCIControl* sender);
    void OnCapSkip(TCCIControl* sender);

private:
    std::int32_t Send(std::int32_t command, std::int32_t value = 0, void* pointer = nullptr);

    CCISendCommandFn m_send = nullptr;
    std::unique_ptr<platform::Library> m_library;
    std::uint32_t m_start_sector = 0;
    bool m_transparent = false;
    bool m_outline = false;
    bool m_caption_visible = false;
    bool m_browser_visible = true;
    std::int32_t m_channel = 1;
    QString m_file_name;
    orvex::Rect m_browser_rect;
    std::uint32_t m_browser_window = 0;
    std::uint32_t m_skip_pos = 0;
    std::int32_t m_disp_rows = 0;
};
