#pragma once
// TDvdCCIBrowser: the caption browser. Lists the caption lines the DVD
// engine recognises from the current title's subtitles, each with its time;
// collects new lines while the title plays (its collector thread), follows
// playback in the list, seeks to a line, repeats a range of lines, searches
// words and saves the list as text. The lines of a disc and title persist in
// a caption file (CCaptManager) under the caption folder. GUI thread only,
// except the collector, whose lines arrive here by queued signal.
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CaptionCollector.h"
#include "Captmgr.h"
#include "Engines.h"
#include "Library.h"
#include "ResourceIds.h"

namespace app {

class DvdCaptionSource;

// Caption times are packed navigator times. CompareTime orders them by
// hours, minutes and seconds (frames are not counted): 1 when a is later,
// -1 when earlier, 0 when the three are equal.
int CompareTime(std::uint32_t a, std::uint32_t b);
// "h:mm:ss" of a packed time.
QString CaptionTimeText(std::uint32_t time);
// The seek target of a chosen line: two seconds before it, unless its
// seconds byte is below 2 (the seconds byte only, as the navigator counts).
std::uint32_t ReplayTime(std::uint32_t time);

inline constexpr int kTitleDomain = 6;
inline constexpr std::size_t kCaptionMaxText = 1024;

struct CaptionBrowserContext {
    std::function<NavigatorComponent*()> navigator;
    std::function<DiscManagerComponent*()> disc_manager;
    // The navigator's caption lines; null: none.
    std::function<DvdCaptionSource*()> source;
    // The folder that holds "CCIDATA"; empty: the user data folder.
    QString caption_root;
    // Simple message box (text); empty: a real box.
    std::function<void(const QString&)> message_box;
    // The export's file name ("" cancels); empty: a save dialog.
    std::function<QString()> choose_export_file;
    // The language library for the browser's own texts; null: English.
    const platform::Library* language = nullptr;
};

class TDvdCCIBrowser : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Caption Browser";

    explicit TDvdCCIBrowser(CaptionBrowserContext context, QWidget* parent = nullptr);
    ~TDvdCCIBrowser() override;

    // Used by the panel before showing the window.
    void SetTitle(int title) { Title = title; }
    // The panel's one-second tick while the browser is visible and a DVD plays.
    void RefreshFromPlayback();
    // Closes the window the way its close box does (sorted and saved).
    void StopAndClose();

    // --- handlers, callable by tests ---
    void FormShow();
    void FormClose();
    void ListBoxCCIClick();
    void ListBoxCCIDblClick();
    void StopBtnClick();
    void PlayBtnClick();
    void RepeatBtnClick();
    void CBGetCCIThreadClick();
    void FindComboEnter();
    void Search();
    void BtnSaveToFileClick();
    bool ExportTo(const QString& path);
    // Puts the word under `pos` (list coordinates) into the search box.
    void PickWord(QPoint pos);

    // --- state the panel and the tests read ---
    int Title = 0;
    int RepeatFirst = -1, RepeatLast = -1;
    std::uint32_t RepeatStart = 0, RepeatEnd = 0;
    std::uint32_t CurrentTime = 0;
    bool Loaded = false;
    bool Following = false;
    bool Repeating = false;
    const std::vector<engine::CCaptUnit>& Captions() const { return m_captions; }
    QListWidget* ListBoxCCI() { return m_list; }
    QToolButton* StopBtn() { return m_stop; }
    QToolButton* PlayBtn() { return m_play; }
    QToolButton* RepeatBtn() { return m_repeat; }
    QCheckBox* CBGetCCIThread() { return m_collect; }
    QComboBox* FindCombo() { return m_find; }
    QPushButton* BtnSaveToFile() { return m_save; }
    CaptionCollector* Collector() { return m_collector.get(); }
    QString CaptionFilePath() const { return m_file_path; }

signals:
    // Raised on the collector thread; connected queued to CollectCaption.
    void CaptionCollected(const QString& text, quint32 time);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadCaptions();
    void ReadCaptions();
    void SaveCaptions();
    void CollectCaption(const QString& text, quint32 time);
    void UpdateButtons();
    void SetCollecting(bool on);
    void SetMultiSelect(bool on);
    void AppendItem(const engine::CCaptUnit& unit);
    void RefillList();
    std::uint32_t KeyAt(int row) const;
    void AddToHistory(const QString& word);
    // The language library's text, else the browser's own.
    QString LangText(res::Id id, const char* own) const;
    void ShowError(const QString& text);

    CaptionBrowserContext m_context;
    std::unique_ptr<engine::CCaptManager> m_caption_file;
    std::vector<engine::CCaptUnit> m_captions;
    std::unique_ptr<CaptionCollector> m_collector;
    QString m_file_path;
    QListWidget* m_list = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_stop = nullptr;
    QToolButton* m_repeat = nullptr;
    QCheckBox* m_collect = nullptr;
    QComboBox* m_find = nullptr;
    QPushButton* m_save = nullptr;
};

}  // namespace app
