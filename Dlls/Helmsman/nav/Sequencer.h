#pragma once
// The playback sequencer: moves through program chains, runs their commands,
// chooses programs, sends cells to the presentation engine, pumps it and
// times stills. It is a machine stepped by its owner: it never waits or
// sleeps, and it has no thread. The navigator's worker steps it under the
// navigator's lock; tests step it directly. Every member is touched only by
// the thread that holds that lock, except the atomics, which queries read
// without it.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "DiscFolder.h"
#include "Evaluator.h"
#include "Message.h"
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

inline constexpr const char* kParentalWarningText =
    "Current parental level does not allow this title to play. \r\n\r\nChange your parental level of the player if "
    "you want to play this title.\r\n";
inline constexpr const char* kParentalWarningCaption = "Parental Level Warning";
inline constexpr std::int32_t kInfiniteStill = 0x7FFFFFFF;
// Commands one list run may execute before it is cut (a Goto cycle).
inline constexpr unsigned kCommandStepCap = 4096;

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
    std::int32_t sector_index = 0;
    bool present() const { return chain != nullptr; }
};

class Sequencer {
public:
    // The owner's side: the wake event and the wait time of its worker.
    struct Host {
        // The worker waits at most ms (platform::kInfinite: until woken);
        // finite: a timed still, the wake event is cleared; infinite: the
        // wake event is set again.
        std::function<void(std::uint32_t ms)> set_wait;
    };

    Sequencer(DiscFolder& disc, Host host = {});

    void set_engine(IPresEngine* engine) { m_engine = engine; }
    IPresEngine* engine() const { return m_engine; }
    void set_notify_window(platform::WindowHandle window) { m_window.store(window); }
    platform::WindowHandle notify_window() const { return m_window.load(); }

    // Back to the state of a new navigator (registers to their defaults).
    void reset();
    // First play after a successful disc open.
    void start_first_play();
    // One step; false when it failed (or had nothing to do). Pumps the
    // engine inline: for callers that hold no lock others wait on.
    bool step();
    // The same step split around the engine's pump, so that the navigator's
    // worker can run IPresEngine::Process without its lock: prepare_step
    // (under the lock) does all but the pump and sets `pump` when a pump
    // call is due for play play_serial(); the caller pumps, takes the lock
    // again and hands the result to finish_pump, which drops it when that
    // play has ended meanwhile (a new cell, a pause, another chain).
    bool prepare_step(bool& pump);
    bool finish_pump(std::int32_t result, std::uint64_t serial);
    std::uint64_t play_serial() const { return m_play_serial; }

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
    void exit();
    // Plays the cell holding disc time ms of the current title chain; false
    // without a time map entry.
    bool time_search(std::uint32_t ms, std::int32_t rate);
    // Runs a button's command; true when it changed the sequencer state.
    bool run_button_command(const std::array<std::uint8_t, 8>& bytes);
    // Highlights button n through the engine (ButtonCommand kind 5).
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
    bool busy_sending() const { return m_sending.load(); }
    // A user operation is stopping the engine (the chain start stops short).
    void set_stopping(bool on) { m_stopping.store(on); }
    bool stopping() const { return m_stopping.load(); }
    std::uint32_t wait_ms() const { return m_wait_ms; }
    // False when the last step only waited (a still, the end of a cell) or
    // failed: the worker then sleeps before the next.
    bool progressed() const { return m_progress; }
    // 1 created, 2 engine running, 4 a user operation holds the lock with
    // the engine stopped, 5 a user operation is stopping the engine.
    int engine_status() const { return m_engine_status.load(); }
    void set_engine_status(int s) { m_engine_status.store(s); }
    void wake();  // ends a timed still's wait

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
    void choose_and_play_program();
    void play_program(unsigned program);
    bool send_cell(SendMode mode, std::int32_t start_position = -1);
    bool pump_result(std::int32_t result);
    bool end_of_cell_step();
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
    bool button_check(bool at_end);
    void nav_timer_step();
    unsigned shuffle_choice();
    void set_chain(ProgramChain* chain, unsigned number, Domain domain, RunState run);
    void update_uop_mask();
    void update_part();
    std::uint16_t title_set_mask() const;
    bool parental_blocked(unsigned title);
    void set_wait(std::uint32_t ms);
    void notify_error();
    std::uint16_t vmg_mask() const;

    DiscFolder& m_disc;
    Host m_host;
    IPresEngine* m_engine = nullptr;
    std::atomic<platform::WindowHandle> m_window{nullptr};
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
    Stopwatch m_still, m_timer;
    std::atomic<std::int32_t> m_rate{1000};
    std::int32_t m_saved_rate = 1000;
    std::atomic<std::uint32_t> m_last_error{0};
    std::uint32_t m_wait_ms = 0xFFFFFFFFu;

    // Flags of the step in progress.
    bool m_user_jump = false;
    bool m_new_title = false;       // streams are chosen again at the next request
    bool m_reset = false;           // the chain (re)started since the last request
    bool m_played_something = false;
    bool m_stream62 = false;
    bool m_progress = true;
    std::atomic<int> m_engine_status{1};
    std::atomic<bool> m_sending{false};
    std::atomic<bool> m_stopping{false};
    std::uint64_t m_play_serial = 0;  // counts the play requests sent
    // Current command list, for Goto.
    CommandList m_list = CommandList::All;
};

// BCD playback time of a cell or chain to ms (rates 25 and 30 only).
std::uint32_t playback_ms(const std::array<std::uint8_t, 4>& bcd);

}  // namespace helmsman
