#pragma once
// The INavigator object: binds the presentation engine, opens the disc,
// owns the sequencer and the worker thread that steps it. One instance a
// process (see Exports.cpp).
//
// Threads: the worker calls Process; every other operation runs on the
// caller's thread. m_lock (recursive) guards the sequencer and the disc
// objects; the worker releases it while the engine's pump runs; operations that must stop the engine follow the stop protocol
// (engine status 5, IPresEngine::StopNow, then the lock) so that the worker
// cannot start a step in between. Queries take the lock briefly, except
// while a play request is being sent, when title, part and length answer
// the values they gave last.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "CriticalSection.h"
#include "DiscFolder.h"
#include "Event.h"
#include "Helmsman.h"
#include "Library.h"
#include "Sequencer.h"
#include "Stagehand.h"
#include "Thread.h"

namespace helmsman {

class Navigator final : public INavigator {
public:
    // Runs the whole creation; GetLastError() tells the outcome.
    explicit Navigator(const Helmsman::tagCreateParam* param);
    ~Navigator() override;

    std::uint32_t GetLastError() override;
    std::uint32_t Close() override;
    std::uint32_t Process() override;
    std::uint32_t TitlePlay(std::uint32_t title) override;
    std::uint32_t PartOfTitlePlay(std::uint32_t title, std::uint32_t part) override;
    std::uint32_t TimePlay(std::uint32_t title, const Helmsman::tagDvdTime* time) override;
    std::uint32_t Stop() override;
    std::uint32_t GoUp() override;
    std::uint32_t TimeSearch(const Helmsman::tagDvdTime* time) override;
    std::uint32_t PartOfTitleSearch(std::uint32_t part) override;
    std::uint32_t PrevPGSearch() override;
    std::uint32_t TopPGSearch() override;
    std::uint32_t NextPGSearch() override;
    std::uint32_t ForwardScan(std::int32_t factor) override;
    std::uint32_t BackwardScan(std::int32_t factor) override;
    std::uint32_t MenuCall(std::uint32_t menu) override;
    std::uint32_t Resume() override;
    std::uint32_t UpperButtonSelect() override;
    std::uint32_t LowerButtonSelect() override;
    std::uint32_t LeftButtonSelect() override;
    std::uint32_t RightButtonSelect() override;
    std::uint32_t ButtonActivate() override;
    std::uint32_t ButtonSelectAndActivate(std::uint32_t button) override;
    std::uint32_t StillOff() override;
    std::uint32_t PauseOn() override;
    std::uint32_t PauseOff() override;
    std::uint32_t MenuLanguageSelect(std::uint16_t code) override;
    std::uint32_t AudioStreamChange(std::uint32_t stream) override;
    std::uint32_t SubpictureStreamChange(std::uint32_t display, std::uint32_t stream) override;
    std::uint32_t AngleChange(std::uint32_t angle) override;
    std::uint32_t SetParentalLevel(std::uint32_t level) override;
    std::uint32_t SetParentalCountry(std::uint16_t code) override;
    std::uint32_t KaraokeAudioMixChange(std::uint32_t mode) override;
    std::uint32_t SetAspectRatio(std::uint32_t ratio, std::uint32_t flag) override;
    std::uint32_t SetRate(std::int32_t rate) override;
    std::uint32_t SelectAtPoint(std::int32_t x, std::int32_t y) override;
    std::uint32_t ActivateAtPoint(std::int32_t x, std::int32_t y) override;
    std::uint32_t GetConfig(std::uint32_t id, std::int32_t* out) override;
    std::uint32_t SetConfig(std::uint32_t id, void* value) override;
    std::uint32_t GetDomain(std::int32_t* out) override;
    std::uint32_t GetNumberOfTitles(std::uint32_t* out) override;
    std::uint32_t GetTitle(std::uint32_t* out) override;
    std::uint32_t GetNumberOfPartOfTitles(std::uint32_t title, std::uint32_t* out) override;
    std::uint32_t GetPartOfTitle(std::uint32_t* out) override;
    std::uint32_t GetNumberOfAudioStreams(std::uint32_t* out) override;
    std::uint32_t GetAudioStream(std::uint32_t* out) override;
    std::uint32_t GetAudioStreamString(std::uint32_t stream, const char** text) override;
    std::uint32_t GetAudioFormat(std::int32_t* out) override;
    std::uint32_t GetNumberOfSubpictureStreams(std::uint32_t* out) override;
    std::uint32_t GetSubpictureStream(std::uint32_t* display, std::uint32_t* stream) override;
    std::uint32_t GetSubpictureStreamString(std::uint32_t stream, const char** text) override;
    std::uint32_t GetNumberOfAngles(std::uint32_t* out) override;
    std::uint32_t GetAngle(std::uint32_t* out) override;
    std::uint32_t GetNumberOfMenuLanguages(std::uint32_t* out) override;
    std::uint32_t GetMenuLanguage(std::uint32_t index, std::uint16_t* code) override;
    std::uint32_t GetMenuLanguageString(std::uint32_t index, const char** text) override;
    std::uint32_t GetPosition(Helmsman::tagDvdTime* out) override;
    std::uint32_t GetLength(Helmsman::tagDvdTime* out) override;
    std::uint32_t GetRate(std::int32_t* out) override;
    std::uint32_t GetPlaybackState(std::int32_t* out) override;
    std::uint32_t GetIsStill(std::int32_t* out) override;
    std::uint32_t GetIsResumeAvailable(std::int32_t* out) override;
    std::uint32_t GetLanguageName(std::uint32_t index, Helmsman::tagCodeName* out) override;
    std::uint32_t GetCountryName(std::uint32_t index, Helmsman::tagCodeName* out) override;
    std::uint32_t GetDisabledUOPs(std::uint32_t* out) override;
    std::uint32_t InitCCI() override;
    std::uint32_t GetCCIData(char* text, Helmsman::tagDvdTime* time) override;
    std::uint32_t CloseCCI() override;

    // For tests: the worker has ended.
    bool worker_running() const { return m_running.load(); }

private:
    // The stop protocol: engine status 5, StopNow, then the lock (status 4).
    // finish(true) leaves the engine to the new play; finish(false) or the
    // destructor restarts it where it was (Run, status 2).
    class StopProtocol {
    public:
        explicit StopProtocol(Navigator& nav);
        ~StopProtocol();
        void succeeded() { m_ok = true; }
    private:
        Navigator& m_nav;
        std::unique_lock<std::mutex> m_pump;  // released after m_lock
        std::unique_lock<platform::CriticalSection> m_lock;
        bool m_ok = false;
    };

    ResultCode create(const Helmsman::tagCreateParam& param);
    ResultCode bind_engine(platform::CriticalSection* disc_lock);
    ResultCode open_disc(const std::string& folder, int open_flags);
    void worker_body();
    void stop_worker();
    void set_wait(std::uint32_t ms);
    void wake() { m_seq.wake(); }
    // Common guards: kNoEngine after Close, kExited, the user-operation bit
    // (25 and above: none), and with check_rate kNotPossible while paused.
    ResultCode guard(unsigned bit, bool check_rate);
    bool prohibited(unsigned bit);
    // Guards of a query and a setting: kNoEngine after Close, kExited.
    ResultCode query_guard() const;
    ResultCode button_move(std::int32_t kind);
    // With the lock held (by the caller or by `stop`): marks a user jump and
    // runs `start`; kNotPossible (the mark cleared) when it finds no target,
    // else the stop protocol succeeds and the worker wakes.
    template <class Start>
    ResultCode start_user_jump(Start&& start, StopProtocol* stop = nullptr);
    // Forward (bit 8) or backward (bit 9) scan at `speed` (10000 = normal).
    ResultCode scan(unsigned bit, std::int32_t speed);
    // Asks the engine for `request` (Kind and target filled in) from the
    // current button and highlights the button it answers; kNotPossible if none.
    ResultCode highlight_engine_button(stagehand::tagButtonRequest request);
    std::uint32_t change_rate(std::int32_t rate, std::int32_t current);
    bool closed() const { return m_closed.load(); }
    bool exited() const { return m_seq.run_state() == RunState::Exited; }

    mutable platform::CriticalSection m_lock;
    // Held by the worker around IPresEngine::Process (never together with
    // m_lock) and by the stop protocol before m_lock.
    std::mutex m_pump_lock;
    DiscFolder m_disc;
    Sequencer m_seq;
    std::unique_ptr<platform::Library> m_engine_library;
    PresEngineDestroyFn m_engine_destroy = nullptr;
    IPresEngine* m_engine = nullptr;
    std::unique_ptr<platform::Event> m_stop_event;
    std::unique_ptr<platform::Event> m_wake_event;
    std::unique_ptr<platform::Thread> m_worker;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_closed{false};
    std::atomic<std::uint32_t> m_wait_ms{0xFFFFFFFFu};
    std::atomic<std::uint32_t> m_create_error{0};
    std::string m_disc_path;
    std::string m_program_path;
    std::int32_t m_open_flags = 1;
    std::atomic<platform::WindowHandle> m_window{nullptr};
    // Values the panel's polling last saw (answered while a request is sent).
    std::atomic<std::uint32_t> m_last_title{0}, m_last_part{0};
    std::atomic<std::uint32_t> m_last_length{0};
    std::string m_stream_text;  // backs the stream-string queries
};

}  // namespace helmsman
