#pragma once
// The playback sequencer: moves through program chains, runs their commands,
// chooses programs, sends cells to the presentation engine, pumps it and
// times stills. It is a machine stepped by its owner: it never waits or
// sleeps, it has no thread, and it never calls the engine itself. Every
// engine call it wants is recorded (EngineCall) and made by the owner
// afterwards without the navigator's lock; the answers that matter come
// back through play_done, read_buttons and finish_pump. The navigator's
// worker steps it under the navigator's lock; tests step it directly with
// step(). Every member is touched only by the thread that holds that lock,
// except the atomics, which queries read without it.
#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "Debug.h"
#include "DiscFolder.h"
#include "EngineCall.h"
#include "Evaluator.h"
#include "Message.h"
#include "NoticeWindow.h"
#include "Registers.h"
#include "Stagehand.h"
#include "Stopwatch.h"

namespace helmsman {

enum class Domain : std::uint16_t {
    None = 0, Ended = 1, Stopped = 2, FirstPlay = 3, VideoManagerMenu = 4, TitleSetMenu = 5, Title = 6,
};
enum class SeqState : std::uint8_t {
    Idle = 0, PreCommands = 1, PostCommands = 2, CellCommand = 3, Playing = 4, CellDelivered = 5, Still = 6,
    Sending = 8, StartChain = 9, Exited = 10, FirstPlay = 12, Paused = 14,
};
enum class RunState : std::int16_t { New = 0, FirstPlay = 1, Menu = 2, Title = 4, Exited = 5 };
// What the navigator knows of the engine: created; running; a user
// operation holds the lock with the engine stopped; a user operation is
// stopping the engine (the worker waits).
enum class EngineStatus : std::int32_t { Created = 1, Running = 2, StoppedForUser = 4, Stopping = 5 };

inline constexpr const char* kParentalWarningText =
    "Current parental level does not allow this title to play. \r\n\r\nChange your parental level of the player if "
    "you want to play this title.\r\n";
inline constexpr const char* kParentalWarningCaption = "Parental Level Warning";
inline constexpr std::int32_t kInfiniteStill = 0x7FFFFFFF;
// Commands one list run may execute before it is cut (a Goto cycle).
inline constexpr unsigned kCommandStepCap = 4096;
// The shortest rest before a delivered cell's end is looked for again on
// the chain's clock.
inline constexpr std::int32_t kChainClockLookMinMs = 10;

// Saved by CallSS from the title domain; RSM and Resume return to it.
struct ResumeRecord {
    ProgramChain* chain = nullptr;  // none: no record
    unsigned chain_number = 0;
    std::uint8_t random_mode = 0;
    std::vector<std::uint8_t> played;
    unsigned title_set = 0;
    std::array<std::uint16_t, 4> sprm4_7{};
    unsigned program_count = 0, program = 0, first_program = 0, last_cell = 0, cell = 0;
    std::int32_t still_length = 0;
    bool angle_block = false;
    unsigned angle_first_cell = 0;
    std::uint32_t uop_mask = 0;
    int display_mode = 0;
    std::array<std::uint8_t, 16> counter{};
    std::array<std::uint16_t, 16> gprm{};
    // The engine's sector index to resume at, or EngineCall::kSectorFromEngine
    // when it is read from the engine as the record is saved.
    std::int32_t sector_index = 0;
    bool present() const { return chain != nullptr; }
};

// What a step needs its owner to do between the step's locked parts.
struct StepNeeds {
    // Read the engine's highlight (Sequencer::read_buttons) and call
    // prepare_step again with the answer.
    bool probe = false;
    bool at_end = false;          // the button check of a cell's end
    unsigned current_button = 0;
    // Pump the engine (IPresEngine::Process) and hand the result to
    // finish_pump.
    bool pump = false;
    std::uint64_t serial = 0;     // the play both are for
};

// The engine's answers for a step's button check.
struct ButtonProbe {
    std::uint64_t serial = 0;
    bool at_end = false;
    bool answered = false;  // the engine named a valid button
    stagehand::tagButtonRequest highlight{};  // with the command of a forced activation filled in
};

// What the engine must do once it has taken a play request.
enum class PlayFollowup { None, Run, RunPaused };

class Sequencer {
public:
    explicit Sequencer(DiscFolder& disc);

    // The engine the recorded calls are for (step() makes them on it).
    void set_engine(IPresEngine* engine) { m_engine = engine; }
    IPresEngine* engine() const { return m_engine; }
    // An error raised before the window is set reaches it when it is set.
    void set_notify_window(platform::WindowHandle window) { m_window.set(window); }
    platform::WindowHandle notify_window() const { return m_window.get(); }

    // Back to the state of a new navigator (registers to their defaults).
    void reset();
    // First play after a successful disc open.
    void start_first_play();
    // One whole step for a caller that holds no lock others wait on (tests):
    // the button check, the step, the recorded engine calls and the pump.
    // False when it failed (or had nothing to do).
    bool step();
    // A step in parts, so that the navigator's worker makes every engine
    // call without its lock: prepare_step (under the lock) does the step up
    // to the first engine answer it needs; `needs` says which (a button
    // check, a pump call). After a probe the owner calls prepare_step again
    // with the engine's answers (read without the lock); after a pump it
    // hands the result to finish_pump under the lock, which drops it when
    // that play has ended meanwhile (a new cell, a pause, another chain).
    // The calls recorded meanwhile are taken with take_engine_calls.
    bool prepare_step(const ButtonProbe* probe, StepNeeds& needs);
    bool finish_pump(std::int32_t result, std::uint64_t serial);
    static ButtonProbe read_buttons(IPresEngine& engine, const StepNeeds& needs);
    // The chain's clock (IPresEngine::GetTime, ms of the chain; -1 when it
    // has none), read by the owner without its lock while a delivered cell
    // plays on, and handed over before the step (note_chain_clock).
    static std::int32_t read_chain_clock(IPresEngine& engine);
    void note_chain_clock(std::int32_t ms) { m_chain_clock_ms = ms; }
    std::vector<EngineCall> take_engine_calls() { return std::exchange(m_calls, {}); }
    bool has_engine_calls() const { return !m_calls.empty(); }
    // Plays are numbered as they are sent; a play whose number is no longer
    // the current one was overtaken (a user operation, a stop).
    std::uint64_t play_serial() const { return m_play_serial.load(); }
    bool play_current(std::uint64_t serial) const { return m_play_serial.load() == serial; }
    // The engine answered play `serial` with `result` (under the lock). A
    // play cut short by a stop that nothing replaced is sent again once.
    PlayFollowup play_done(std::uint64_t serial, std::uint32_t result);
    // After the followup: true when the engine's pause state (paused: it
    // was paused after its Run) matches the navigator's, and the cell now
    // counts as playing; false when the owner must pause or resume it first
    // (the user paused or resumed meanwhile).
    bool play_started(std::uint64_t serial, bool engine_paused);
    // A play sent after play `serial` has started in the engine.
    bool started_since(std::uint64_t serial) const { return m_started_serial.load() > serial; }
    // An operation's engine call for the owner to make (a speed or angle
    // change that must not wait for the call the owner is making now).
    void record_operation_call(EngineCall call) { m_calls.push_back(std::move(call)); }
    // Numbers the operations' speed and angle changes: a recorded change is
    // made only while no later one of the same setting came.
    std::uint64_t next_speed_change() { return ++m_speed_changes; }
    bool speed_change_current(std::uint64_t change) const { return m_speed_changes.load() == change; }
    std::uint64_t next_angle_change() { return ++m_angle_changes; }
    bool angle_change_current(std::uint64_t change) const { return m_angle_changes.load() == change; }
    // The engine answered an angle change (`angle` 1-based, for play
    // `serial`, to cell `cell` of the angle block) with `result` (under
    // the lock): on success SPRM3 takes the angle, and the cell moves with
    // it unless another play was sent meanwhile.
    void angle_changed(unsigned angle, std::uint64_t serial, unsigned cell, std::uint32_t result);
    // The sector index a ReadResumeSector call read (set without the lock).
    void set_resume_sector(std::int32_t index) { m_resume_sector.store(index); }
    std::int32_t resume_sector() const { return m_resume_sector.load(); }

    // Entries used by commands and user operations. Each returns false and
    // changes nothing when the target does not exist.
    bool title_entry(unsigned title, unsigned part);
    bool vts_title_entry(unsigned title_in_set, unsigned part);
    bool title_set_menu(unsigned menu_id);
    bool video_manager_menu_chain(unsigned number);
    bool video_manager_title_menu();
    bool link_chain(unsigned number, bool skip_current);
    bool link_instruction(LinkInstruction what);
    bool link_part(unsigned part);
    bool link_program(unsigned program);
    bool link_cell(unsigned cell);
    bool resume();
    void save_resume(unsigned resume_cell);
    // The Exit command: the engine plays out what it has, then closes; the
    // domain becomes Stopped and the run state Exited once it has
    // (exit_played_out). Until then the sequencer steps nothing more.
    void exit();
    // The exit's engine calls for play `serial` were made: the navigator
    // has stopped, unless a play sent meanwhile overtook the exit.
    void exit_played_out(std::uint64_t serial);
    // An exit waits for the engine to play out.
    bool exit_pending() const { return m_exit_pending.load(); }
    // The user's stop: the engine was stopped and is closed by the caller;
    // no recorded call is made any more.
    void stop();
    // Plays the cell holding disc time ms of the current title chain; false
    // without a time map entry.
    bool time_search(std::uint32_t ms, std::int32_t rate);
    // Runs a button's command; true when it changed the sequencer state.
    bool run_button_command(const std::array<std::uint8_t, 8>& bytes);
    // Highlights button n (through the engine: ButtonCommand kind 5).
    void highlight_button(unsigned button, bool tell_engine);

    // State, read and written by the navigator under its lock.
    Registers& registers() { return m_regs; }
    const Registers& registers() const { return m_regs; }
    SeqState state() const { return m_state.load(); }
    void set_state(SeqState s) { m_state.store(s); }
    SeqState saved_state() const { return m_saved_state; }
    void set_saved_state(SeqState s) { m_saved_state = s; }
    Domain domain() const { return m_domain.load(); }
    RunState run_state() const { return m_run.load(); }
    ProgramChain* chain() const { return m_chain.load(); }
    unsigned chain_number() const { return m_chain_number; }
    unsigned title_set_number() const { return m_title_set; }
    VtsInformation* title_set() { return m_disc.title_set(m_title_set); }
    VmgInformation* video_manager() const { return m_disc.video_manager(); }
    DiscFolder& disc() { return m_disc; }
    unsigned program() const { return m_program; }
    unsigned cell() const { return m_cell; }
    unsigned last_cell() const { return m_last_cell; }
    unsigned program_count() const { return m_program_count; }
    std::uint8_t random_mode() const { return m_random_mode; }
    unsigned programs_played() const { return m_programs_played; }
    bool angle_block() const { return m_angle_block; }
    unsigned angle_first_cell() const { return m_angle_first_cell; }
    void set_cell(unsigned cell) { m_cell = cell; }
    std::uint32_t uop_mask() const { return m_uop_mask.load(); }
    std::uint8_t menu_flags() const { return m_menu_flags.load(); }
    void update_menu_flags();
    const ResumeRecord& resume_record() const { return m_resume; }
    bool resume_available() const { return m_resume_present.load(); }
    void restore_registers_from_resume();
    std::int32_t rate() const { return m_rate.load(); }
    void set_rate(std::int32_t r) { m_rate.store(r); }
    std::int32_t saved_rate() const { return m_saved_rate; }
    void set_saved_rate(std::int32_t r) { m_saved_rate = r; }
    std::int32_t still_length() const { return m_still_length.load(); }
    Stopwatch& still_watch() { return m_still; }
    Stopwatch& timer_watch() { return m_timer; }
    std::uint32_t last_error() const { return m_last_error.load(); }
    void set_last_error(std::uint32_t e) { m_last_error.store(e); }
    void set_user_jump(bool on) { m_user_jump = on; }
    // A play request is on its way to the engine (title, part and length
    // queries then answer what they answered last).
    bool busy_sending() const { return m_state.load() == SeqState::Sending; }
    // The play on its way continues the last cell's stream (a seamless
    // join): the engine plays the last cell on meanwhile and waits in the
    // play until that cell's sound has played, so a pause or resume of the
    // user goes to the engine at once rather than after the play.
    bool sending_seamless() const {
        return m_last_play.kind == EngineCall::Kind::Play && m_last_play.request.Seamless != 0 &&
               m_last_play.request.UserJump == 0;
    }
    // The user paused the engine under a play on its way: the play's start
    // leaves the engine as it is (paused) and the resume runs it.
    bool engine_paused_under_play() const { return m_engine_paused_under_play.load(); }
    void set_engine_paused_under_play(bool on) { m_engine_paused_under_play.store(on); }
    // The cells on screen are the current chain's: its last play that
    // started was of this chain (a request on its way within the chain, a
    // seamless join waiting for the cell before it, leaves them so).
    bool showing_current_chain() const { return m_started_chain != nullptr && m_started_chain == m_chain.load(); }
    // How long the owner may let the sequencer rest after its last step:
    // 0 when the step moved on (step again at once); the time left of a
    // timed still, of a delivered cell's playing time or of the navigation
    // timer; platform::kInfinite when only a user operation can change
    // anything.
    std::uint32_t wait_ms();
    // False when the last step only waited (a still, the end of a cell) or
    // failed.
    bool progressed() const { return m_progress; }
    EngineStatus engine_status() const { return m_engine_status.load(); }
    void set_engine_status(EngineStatus s) { m_engine_status.store(s); }

    // The program of the current chain whose cell holds chain time `ms`
    // (0: none), and the chapter a program of the current title chain
    // starts or belongs to (0: none).
    unsigned program_at(std::uint32_t ms) const;
    // Before a user's program skip: when the program on screen (`program`)
    // is one the sequencer has already left behind in sequential play, the
    // skip counts from it, as the viewer does.
    void follow_screen(unsigned program);
    unsigned part_of_program(unsigned program);

    // Derived values shared with the queries.
    int audio_format() const;
    int current_display_mode() const;
    unsigned angle_count() const;
    bool stream62() const { return m_stream62; }
    // Player's physical streams for the current registers.
    std::uint16_t physical_audio(bool choose);
    std::uint16_t physical_subpicture(bool choose);

    // Fills a play request for cell `cell` of the current chain: items go to
    // `items`. False without a play range.
    bool build_request(unsigned cell, stagehand::tagPlayRequest& request, std::vector<stagehand::tagVobEntry>& items,
                       bool choose_streams);

    // Random number 1..n, for the program choice (tests seed it).
    Evaluator& evaluator() { return m_eval; }

private:
    enum class ListResult { Continued, Ended, StateChanged };
    enum class SendMode { Normal, Direct, Resume };

    bool chain_start();
    void exit_now();
    void choose_and_play_program();
    void play_program(unsigned program);
    bool send_cell(SendMode mode, std::int32_t start_position = -1);
    void record_play(EngineCall play);
    bool end_of_cell_step(const ButtonProbe* probe, StepNeeds& needs);
    bool still_step();
    void run_post_commands();
    // Runs list from `line` (1-based) with its Goto loop; single: stop after
    // the first command that is not a Goto.
    ListResult run_list(CommandList list, unsigned line, bool single);
    // Applies a command's outcome; true when it changed where playback goes.
    bool apply(const Outcome& out);
    bool apply_jump(JumpKind kind, std::uint32_t v);
    bool apply_link(LinkKind kind, std::uint16_t operand);
    bool advance_after_cell();
    void next_cell();
    // The button check of a playing cell (at_end false) or of its end: a
    // forced selection or activation the engine reported. Without the
    // engine's answer for this play it asks for it (needs.probe).
    enum class ButtonCheck { Nothing, Acted, NeedProbe };
    ButtonCheck button_check(bool at_end, const ButtonProbe* probe, StepNeeds& needs);
    void nav_timer_step();
    unsigned shuffle_choice();
    void set_chain(ProgramChain* chain, unsigned number, Domain domain, RunState run);
    void update_uop_mask();
    void update_part();
    std::uint16_t title_set_mask() const;
    bool parental_blocked(unsigned title);
    // Title set n, read on first use; a title set whose files cannot be
    // read is reported (last error and message 2027).
    VtsInformation* open_title_set(unsigned n);
    void notify_error();
    void record(EngineCall::Kind kind, std::int32_t value = 0, std::int32_t previous = 0);
    std::uint16_t vmg_mask() const;

    DiscFolder& m_disc;
    IPresEngine* m_engine = nullptr;
    platform::NoticeWindow m_window;
    bool m_cell_unreadable = false;  // the last build_request found no video file for its cell
    Registers m_regs;
    Evaluator m_eval;

    std::atomic<SeqState> m_state{SeqState::Idle};
    SeqState m_saved_state = SeqState::Idle;
    std::atomic<Domain> m_domain{Domain::None};
    std::atomic<RunState> m_run{RunState::New};
    std::atomic<ProgramChain*> m_chain{nullptr};
    unsigned m_chain_number = 0;
    unsigned m_title_set = 1;
    unsigned m_program = 1, m_first_program = 1, m_program_count = 0;
    unsigned m_cell = 1, m_last_cell = 1, m_angle_first_cell = 0;
    bool m_angle_block = false;
    std::atomic<std::uint32_t> m_uop_mask{0};
    std::atomic<std::uint8_t> m_menu_flags{0};
    std::vector<std::uint8_t> m_played;
    std::uint8_t m_random_mode = 0;
    unsigned m_programs_played = 0;
    std::atomic<std::int32_t> m_still_length{0};
    std::int32_t m_saved_sector = 0;
    CellInfo m_last_cell_info;
    ResumeRecord m_resume;
    std::atomic<bool> m_resume_present{false};
    std::atomic<std::int32_t> m_resume_sector{0};
    Stopwatch m_still, m_timer;
    std::atomic<std::int32_t> m_rate{1000};
    std::int32_t m_saved_rate = 1000;
    std::atomic<std::uint32_t> m_last_error{0};

    // Flags of the step in progress.
    bool m_user_jump = false;
    bool m_new_title = false;       // streams are chosen again at the next request
    bool m_reset = false;           // the chain (re)started since the last request
    bool m_played_something = false;
    bool m_stream62 = false;
    bool m_progress = true;
    std::atomic<EngineStatus> m_engine_status{EngineStatus::Created};
    // The engine calls recorded since the owner last took them, and the
    // last play request (sent again when a stop cut it short).
    std::vector<EngineCall> m_calls;
    EngineCall m_last_play;
    std::atomic<bool> m_engine_paused_under_play{false};
    bool m_play_resent = false;
    std::atomic<bool> m_exit_pending{false};
    ProgramChain* m_started_chain = nullptr;  // the chain of the last play that started
    std::int32_t m_sent_cell_time = 0;
    std::int32_t m_sent_cell_end = -1;    // chain time at which the sent cell's timed play ends
    std::int32_t m_chain_clock_ms = -1;   // the chain's clock at the last look
    std::atomic<std::uint64_t> m_play_serial{0};  // counts the play requests sent
    std::atomic<std::uint64_t> m_started_serial{0};  // the last play that started
    std::atomic<std::uint64_t> m_speed_changes{0}, m_angle_changes{0};
    // Current command list, for Goto.
    CommandList m_list = CommandList::All;
};

// BCD playback time of a cell or chain to ms (rates 25 and 30 only).
std::uint32_t playback_ms(const std::array<std::uint8_t, 4>& bcd);

// Makes the recorded calls `calls` on `engine`, in order, for their owner:
// `locked(section)` runs a sequencer section under the owner's lock and
// returns its value; `gated(call, waits_for_play_out)` makes an engine call
// unless the owner refuses calls now (the navigator while an operation
// stops the engine or it closes) and returns whether the call was made. A
// play overtaken before its turn is left out; a play the engine took is
// started (Run), paused when the user paused while it was on its way, and
// settled against the pause state the user left. An operation's speed or
// angle change is left out when a later one replaced it (or, for an angle,
// the play it was for was overtaken).
template <class Locked, class Gated>
void make_engine_calls(Sequencer& seq, IPresEngine& engine, std::vector<EngineCall>& calls, Locked&& locked,
                       Gated&& gated) {
    for (EngineCall& call : calls) {
        const bool play = call.kind == EngineCall::Kind::Play;
        const bool angle = call.kind == EngineCall::Kind::Angle;
        const bool exit_call = call.kind == EngineCall::Kind::PlayOut || call.kind == EngineCall::Kind::Close;
        std::uint32_t result = 0;
        const bool made = gated(
            [&] {
                if ((play || exit_call) && !seq.play_current(call.serial)) return false;
                if (call.kind == EngineCall::Kind::Speed && !seq.speed_change_current(call.change)) return false;
                if (angle && (!seq.play_current(call.serial) || !seq.angle_change_current(call.change))) return false;
                std::int32_t read = 0;
                result = call.make(engine, seq.resume_sector(), &read);
                platform::debug_printf("Helmsman: %s (play %llu): %#x\n", call.name(),
                                       static_cast<unsigned long long>(call.serial), result);
                if (call.kind == EngineCall::Kind::ReadResumeSector) seq.set_resume_sector(read);
                return true;
            },
            call.waits_for_play_out());
        if (made && angle) {
            locked([&] {
                seq.angle_changed(static_cast<unsigned>(call.value + 1), call.serial, static_cast<unsigned>(call.previous),
                                  result);
                return true;
            });
        }
        if (made && call.kind == EngineCall::Kind::Close) {
            locked([&] {
                seq.exit_played_out(call.serial);
                return true;
            });
        }
        if (!made || !play) continue;
        const PlayFollowup followup = locked([&] { return seq.play_done(call.serial, result); });
        if (followup == PlayFollowup::None) continue;
        bool paused = followup == PlayFollowup::RunPaused;
        // Paused by the user while the play was on its way: the engine is
        // paused already (running it would show a moment of play, and a
        // second pause would take the paused speed for the one to go back to).
        const bool left_paused = paused && locked([&] { return seq.engine_paused_under_play(); });
        bool going = left_paused || gated(
            [&] {
                engine.Run();
                if (paused) engine.Pause();
                return true;
            },
            false);
        while (going && !locked([&] { return seq.play_started(call.serial, paused); })) {
            going = gated(
                [&] {
                    if (paused)
                        engine.Resume();
                    else
                        engine.Pause();
                    return true;
                },
                false);
            paused = !paused;
        }
    }
}

}  // namespace helmsman
