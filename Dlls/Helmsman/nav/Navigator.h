#pragma once
// The INavigator object: binds the presentation engine, opens the disc,
// owns the sequencer and the worker thread that steps it. One instance a
// process (see Exports.cpp).
//
// Threads: the worker calls Process; every other operation runs on the
// caller's thread. m_lock (recursive) guards the sequencer and the disc
// objects and is never held across a call into the engine: the sequencer
// records its engine calls and the worker makes them after letting the lock
// go (a play request may wait for the last cell to play out, the pump for
// room in the splitter's ring, the exit for the play-out). Operations call
// the engine themselves only for quick answers and settings, also without
// the lock; a speed or angle change, which the engine makes in turn with a
// play request, is left to the worker (recorded with its calls) while the
// worker's call under way may wait for the play-out, so that no operation
// waits behind it. Operations that must stop the engine follow the stop protocol:
// engine status 5 and the gate held (the worker starts no step and no call),
// IPresEngine::StopNow (ends the call under way), then the lock (status 4).
// Queries take the lock briefly; while a play request is on its way, title,
// part and length answer the values they gave last.
//
// The worker rests on its wake event, set by every operation that changes
// navigation, for at most the time the sequencer names (a timed still, a
// delivered cell's playing time, the navigation timer); the stop event
// ends it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CriticalSection.h"
#include "DiscFolder.h"
#include "EngineGate.h"
#include "Event.h"
#include "Helmsman.h"
#include "Library.h"
#include "Sequencer.h"
#include "Stagehand.h"
#include "Thread.h"

namespace helmsman {

using platform::EngineGate;

class Navigator final : public INavigator {
public:
    // Runs the whole creation; GetLastError() tells the outcome.
    explicit Navigator(const Helmsman::tagCreateParam* param);
    ~Navigator() override;

    std::uint32_t GetLastError() override;
    // What creation itself found (0: the navigator runs). Errors of the
    // first play are reported by message 2027, not by this.
    std::uint32_t create_error() const { return m_create_error.load(); }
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
    // The stop protocol: engine status 5, the gate held, StopNow, then
    // (lock()) the navigator's lock, status 4. Engine calls the operation
    // makes itself come before lock() or after unlock(). Unless
    // succeeded() (the engine got a new play), the destructor restarts the
    // engine where it was (Run); then status 2, the gate is released and the
    // worker woken.
    class StopProtocol {
    public:
        explicit StopProtocol(Navigator& nav);
        ~StopProtocol();
        StopProtocol(const StopProtocol&) = delete;
        StopProtocol& operator=(const StopProtocol&) = delete;
        void lock();
        void unlock();
        void succeeded() { m_ok = true; }
    private:
        Navigator& m_nav;
        std::unique_lock<platform::CriticalSection> m_lock;
        bool m_ok = false;
    };
    // Stops the engine with the gate held (by the caller) and waits for the
    // worker's engine call under way to return.
    void stop_engine_now();
    // After a jump that needs no stop of its own (made without the lock;
    // `before` the play serial before it): while the worker's call waits
    // for the last cell to play out, the engine is stopped as by the stop
    // protocol, which ends that wait, so that the jump's play starts at once
    // instead of behind it.
    void overtake_play_out(std::uint64_t before);
    // A jump started under the lock by `start` (start_user_jump), then
    // overtake_play_out.
    template <class Start>
    ResultCode user_jump(Start&& start);

    ResultCode create(const Helmsman::tagCreateParam& param);
    ResultCode bind_engine(platform::CriticalSection* disc_lock);
    ResultCode open_disc(const std::string& folder, int open_flags);
    void worker_body();
    void stop_worker();
    void wake() {
        if (m_wake_event) m_wake_event->set();
    }
    // The worker's step: the sequencer under the lock, the engine calls it
    // recorded and the pump without it. Returns as Process does.
    std::uint32_t step();
    void make_recorded_calls(std::vector<EngineCall>& calls);
    // Common guards: kNoEngine after Close, kExited, the user-operation bit
    // (25 and above: none), and with check_rate kNotPossible while paused.
    ResultCode guard(unsigned bit, bool check_rate);
    bool prohibited(unsigned bit);
    // Guards of a query and a setting: kNoEngine after Close, kExited.
    ResultCode query_guard() const;
    ResultCode button_move(stagehand::button::Kind kind);
    // With the lock held: marks a user jump and runs `start`; kNotPossible
    // (the mark cleared) when it finds no target, else the stop protocol
    // (when given) succeeds and the worker wakes.
    template <class Start>
    ResultCode start_user_jump(Start&& start, StopProtocol* stop = nullptr);
    // Forward (bit 8) or backward (bit 9) scan at `speed` (10000 = normal).
    ResultCode scan(unsigned bit, std::int32_t speed);
    // Asks the engine for `request` (Kind and target filled in) from the
    // current button and highlights the button it answers; kNotPossible when
    // it resolves none the menu has.
    ResultCode highlight_engine_button(stagehand::tagButtonRequest request);
    std::uint32_t change_rate(std::int32_t rate, std::int32_t current);
    // IPresEngine::SetSpeed: made now and its answer returned, or, while
    // the worker's call under way may wait for the play-out, left to the
    // worker (none returned).
    std::optional<std::uint32_t> set_engine_speed(std::int32_t speed);
    // The chain's time of the picture on screen (ms), while a cell of the
    // current chain is shown; none elsewhere. Takes the lock briefly, then
    // asks the engine without it.
    std::optional<std::uint32_t> shown_time();
    // With the lock held, before a program skip: the sequencer counts from
    // the program on screen (shown_time read before the lock) when it ran
    // ahead of it within the chain.
    void follow_screen_for_skip(std::optional<std::uint32_t> shown);
    bool closed() const { return m_closed.load(); }
    bool exited() const { return m_seq.run_state() == RunState::Exited; }

    mutable platform::CriticalSection m_lock;
    EngineGate m_gate;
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
    // How long the worker rests after its last step (Sequencer::wait_ms).
    std::atomic<std::uint32_t> m_rest_ms{platform::kInfinite};
    std::atomic<std::uint32_t> m_create_error{0};
    std::string m_disc_path;
    std::string m_program_path;
    std::int32_t m_open_flags = 1;
    // Values the panel's polling last saw (answered while a request is sent).
    std::atomic<std::uint32_t> m_last_title{0}, m_last_part{0};
    std::atomic<std::uint32_t> m_last_length{0};
    std::string m_stream_text;  // backs the stream-string queries
};

}  // namespace helmsman
