#pragma once
// The engine object behind IPresEngine. Its operations are spread over
// PresEngine.cpp (construction, binding, control, stops), Start.cpp
// (starting a cell, jumps, speeds), Pump.cpp (reading and delivering),
// Time.cpp, StateApply.cpp (state records and settings), Buttons.cpp (PCI
// queries and highlights) and Angles.cpp (DSI: interleaved units, angles,
// scans).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "File.h"
#include "Library.h"
#include "NavRecords.h"
#include "NotifyRelay.h"
#include "PackClassifier.h"
#include "PlayList.h"
#include "SectorRing.h"
#include "SpInterface.h"
#include "SplitterCommands.h"
#include "SplitterIds.h"
#include "Stagehand.h"
#include "StateQueue.h"

class IDiscManager;

namespace stagehand {

// Sent to the splitter with kHighlight.
struct HighlightRecord {
    std::int32_t status;
    std::int32_t start_time;
    std::int32_t end_time;
    std::int32_t x_start, y_start, x_end, y_end;
    std::uint8_t colours[4];    // background, pattern, emphasis 1, emphasis 2
    std::uint8_t contrasts[4];
};
static_assert(sizeof(HighlightRecord) == 36);

enum ScanMode : std::int32_t { kScanNone = 0, kScanForward = 1, kScanBackward = 2, kScanSlow = 3 };

// Result of the sector step for one sector.
enum SectorResult { kSectorData = 0, kSectorNewTarget = 1, kSectorScanTarget = 2, kSectorStillHold = 3 };

class PresEngine final : public IPresEngine {
public:
    static constexpr std::uint32_t kStepSectors = 16;  // most sectors read at once

    explicit PresEngine(const PresEngineParam* param);
    ~PresEngine() override;

    std::uint32_t GetLastError() override;
    std::uint32_t PlayItems(const tagPlayRequest* request) override;
    std::uint32_t PlayAt(const tagPlayRequest* request, std::int32_t* index) override;
    std::uint32_t Run() override;
    std::uint32_t Pause() override;
    std::uint32_t Resume() override;
    std::uint32_t Close() override;
    std::uint32_t JumpToSector(std::int32_t index) override;
    std::uint32_t SetSpeed(std::int32_t speed) override;
    std::uint32_t Process(std::int32_t* result) override;
    std::uint32_t QueueAudioStream(std::int32_t coding, std::int32_t stream) override;
    std::uint32_t QueueSubpictureStream(std::int32_t display, std::int32_t stream) override;
    std::uint32_t SetAngle(std::int32_t angle, const tagPlayRequest* request) override;
    std::uint32_t QueueDisplayMode(std::int32_t mode) override;
    std::uint32_t ButtonCommand(tagButtonRequest* request) override;
    std::uint32_t SelectButton(std::int32_t button, std::uint8_t* command) override;
    std::uint32_t GetTime(std::int32_t* ms) override;
    std::uint32_t GetSectorIndex(std::int32_t ignored, std::int32_t* index) override;
    std::uint32_t GetDisabledUOPs(std::int32_t bit, std::int32_t* out) override;
    std::uint32_t GetSpeed(std::int32_t* speed) override;
    std::uint32_t GetHighlight(tagButtonRequest* request) override;
    std::uint32_t IsButtonValid(std::int32_t button, std::int32_t* valid) override;
    std::uint32_t Reserved23() override { return 0; }
    std::uint32_t Reserved24() override { return 0; }
    std::uint32_t Control(std::int32_t type, void* value) override;
    std::uint32_t GetParameter(std::int32_t type, std::int32_t* out) override;
    std::uint32_t GetNumberOfDrives(std::int32_t* count) override;
    std::uint32_t GetDriveLetter(std::uint32_t index, char* letter) override;
    std::uint32_t GetFileSector(const char* path, std::int32_t* sector) override;
    std::uint32_t StopNow(std::int32_t flag) override;
    std::uint32_t GetCCIData(char* text, std::int32_t* ms) override;
    std::uint32_t InitCCI(std::int32_t argument) override;
    std::uint32_t CloseCCI(std::int32_t argument) override;
    std::uint32_t Reserved34() override { return 0; }
    std::uint32_t Reserved35() override { return 0; }

private:
    class Sequence;
    struct PumpRun;

    // Binding (PresEngine.cpp).
    ResultCode bind_disc_manager();
    ResultCode bind_splitter();
    // The splitter's ring exists: SP_Close takes it away, and a new start
    // initialises the splitter again (reopen_splitter).
    bool splitter_ready() const { return m_splitter_open.load(); }
    bool reopen_splitter(Sequence& seq);
    std::uint32_t wait_played_out();
    // Queues a parameter for the splitter (sent in order by issue_commands).
    template <class T>
    void sp_set(std::int32_t type, const T& value) {
        if (m_splitter_bound) m_commands.set(type, value);
    }
    // Sends the queued commands; called without the engine lock.
    void issue_commands(bool wait) { m_commands.issue(wait); }

    // Starting a cell, jumps, speeds (Start.cpp).
    ResultCode start(Sequence& seq, const tagPlayRequest& request, std::int32_t position, bool take);
    ResultCode start_splitter(Sequence& seq, bool primed);
    bool take_request(const tagPlayRequest& request);
    bool continues_stream(const tagPlayRequest& request) const;
    static bool copy_entries(const tagPlayRequest& request, std::vector<tagVobEntry>* out);
    bool rebuild_play_list();
    void seek(std::uint32_t index);
    std::uint32_t jump_to(Sequence& seq, std::uint32_t index);
    bool scan_allowed(int bit) const;
    void destroy_nav_records();
    void forget_highlight();

    // Pump (Pump.cpp). A Process step and the prime of a start both pump;
    // they let the engine lock go around waits, file opens, disc reads and
    // splitter calls (release_for) and, once they hold it again, give up
    // when the step counter has moved meanwhile.
    int pump(PumpRun& run, int passes);
    void open_step(PumpRun& run);
    int read_step(PumpRun& run);
    int scan_read_step(PumpRun& run);
    int deliver_step(PumpRun& run, bool may_wait);
    bool wait_for_room(PumpRun& run);
    void tell_written();
    template <class Io> bool release_for(PumpRun& run, Io&& io);
    bool read_item(PumpRun& run, std::uint8_t* out, std::uint32_t n, std::uint32_t* got, bool* end_of_file);
    // Makes the unlocked work of a pump in flight stale, and wakes its
    // waits: it is given up. Every caller repositions the engine (a seek or
    // the reposition flag), stops the splitter or closes it before anything
    // is read or written again.
    void invalidate_step();
    SectorResult sector_step(const std::uint8_t* sector);
    void finish_item();
    void set_end_flags();
    void take_nav_records(const PackInfo& info);
    void update_time_offset(const PackInfo& info);

    // State records and settings (StateApply.cpp).
    void apply_queue();
    void apply_current_record();
    void apply_display_mode(std::int32_t mode);
    void select_audio(std::int32_t coding, std::int32_t stream);
    void select_subpicture(std::int32_t display, std::int32_t stream);

    // Time (Time.cpp): the splitter's answer is fetched without the lock,
    // then applied under it.
    struct SplitterTime {
        ResultCode rc = kNoSplitter;
        std::int32_t ms = 0, discontinuity = 0;
    };
    SplitterTime fetch_time();
    std::uint32_t apply_time(const SplitterTime& t, std::int32_t* ms);

    // Buttons (Buttons.cpp).
    std::uint32_t button_command(tagButtonRequest* request);
    void show_highlight(int button, int activated);
    void apply_last_button();

    // Angles and scans (Angles.cpp).
    bool interleaved_step(const PackInfo& info);
    bool scan_target(const PackInfo& info);

    // Locks. m_mutex guards every field below it and is never held across
    // a wait or a call into the splitter or the disc manager: the
    // operations let it go for those. A sequence (a start, jump, speed
    // change, angle change, Close) drives the splitter through several
    // calls; one runs at a time (m_sequence, the turn), holding the lock
    // between its calls. A Process step (m_busy) or a start's prime lets
    // the lock go around its waits and reads and gives up when the step
    // counter (m_generation) moved meanwhile; a sequence gives up when a
    // StopNow came (m_stops). Splitter commands that answer nothing go
    // through m_commands, in order. m_changed is notified whenever m_busy,
    // m_sequence or m_committing drop.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::atomic<std::uint8_t> m_state{kIdle};
    std::atomic<std::uint64_t> m_generation{0};  // the step counter; moved under m_mutex
    int m_busy = 0;             // a Process step runs
    bool m_sequence = false;    // a sequence holds the turn
    bool m_committing = false;  // a start is in its SP_Start: a stop's flush waits for it
    std::uint64_t m_stops = 0;  // StopNow calls so far
    // Sectors read without the lock: a Process step's, or a start's prime
    // (which waits for any step to end first).
    std::vector<std::uint8_t> m_step_buffer = std::vector<std::uint8_t>(kStepSectors * kSectorSize);

    ResultCode m_status = kOk;
    platform::CriticalSection* m_disc_lock = nullptr;
    std::unique_ptr<platform::Library> m_disc_library;
    IDiscManager* m_disc = nullptr;
    std::unique_ptr<platform::Library> m_splitter_library;
    std::unique_ptr<SpInterface> m_sp;
    ResultCode (*m_sp_initialize)(SpInterface*) = nullptr;
    SplitterOps m_ops;              // written only while constructing
    SplitterGate m_gate;
    SplitterCommands m_commands;
    bool m_splitter_bound = false;  // written only while constructing and destroying
    std::atomic<bool> m_splitter_open{false};  // the ring exists (SP_Close not given since)
    NotifyRelay m_notify;  // the window set with Control 4, as the splitter is given it

    PlayList m_play_list;
    SectorRing m_ring;
    StateQueue m_queue;
    PackInfo m_pack;
    std::optional<tagPlayRequest> m_request;  // the engine's copy; Items points nowhere
    std::vector<tagVobEntry> m_entries;
    std::optional<tagPlayRequest> m_pending_request;
    std::vector<tagVobEntry> m_pending_entries;

    bool m_reposition = false;
    std::uint32_t m_target = 0;
    bool m_end_of_cell = false;
    bool m_open_next = false;
    bool m_no_more_items = true;
    bool m_read_failed = false;  // the current cell ended early at a short read
    bool m_item_to_end = false;  // the current item runs to the end of its file
    std::int32_t m_speed = kNormalSpeed;
    std::int32_t m_saved_speed = kNormalSpeed;
    std::int32_t m_scan_mode = kScanNone;
    std::int32_t m_angle = 0;
    std::int32_t m_pending_angle = -1;

    std::uint32_t m_item_length = 0;
    std::uint32_t m_item_position = 0;
    std::uint32_t m_position = 0;
    std::unique_ptr<platform::File> m_file;
    std::string m_vob_path = "Nothing";

    std::unique_ptr<PciPacket> m_pci;
    std::unique_ptr<PciPacket> m_highlight_pci;
    std::unique_ptr<DsiPacket> m_dsi;
    std::unique_ptr<DsiPacket> m_unit_dsi;  // at the start of the current interleaved unit
    std::uint32_t m_nav_index = 0;          // sector index of the last NAV pack
    std::uint32_t m_unit_index = 0;         // sector index at the current unit's start
    std::uint32_t m_unit_count = 0;         // sectors left in the current interleaved unit
    std::uint32_t m_skip = 0;               // VOBU skip count of a scan
    std::uint32_t m_scan_last_nav = 0xFFFFFFFF;  // backward scan: index of the last pack jumped from
    bool m_short_cell = false;
    std::int32_t m_highlight_status = 0;
    std::int32_t m_button = 255;
    std::int32_t m_button_activated = 0;
    bool m_highlight_changed = false;
    std::int32_t m_last_shown_button = -1, m_last_shown_activated = -1;
    bool m_wait_played_out = false;
    bool m_splitter_paused = false;  // SP_Pause given, no SP_Run or SP_Stop since
    // SP_Start given and no SP_Run since: such a splitter (its play was
    // overtaken before the navigator ran it) plays nothing out.
    bool m_splitter_unrun = false;
    bool m_vobu_still = false;  // set until the still cell's first NAV pack
    bool m_still_hold = false;  // a VOBU still met its next VOBU: nothing more is read

    std::int32_t m_display_flag1 = 0, m_display_flag2 = 0;
    std::int32_t m_display_mode = 2;
    std::int32_t m_button_mode = 2;  // display mode the PCI picks its button group by
    std::int32_t m_suppress = 0;
    bool m_time_base_set = false;
    // A start that restarted the splitter: the time base its first NAV pack
    // gives replaces the last cell's at once (the old pictures are gone).
    bool m_restarted_time = false;
    std::int32_t m_time_offset = 0, m_next_time_offset = 0;
    std::int32_t m_last_time = -1;
    bool m_held_discontinuity = false;
    std::int32_t m_title_domain = -1;
    std::int32_t m_audio_kind = 0, m_audio_stream = 0;
    std::int32_t m_subpicture_display = 0, m_subpicture_stream = 0;
    bool m_stopped = true;
    std::int32_t m_video_standard = 0, m_mute = 0;
};

// A sequence holds the turn, and the engine lock except inside call(); at
// its end it gives both up and sends the commands it queued.
class PresEngine::Sequence {
public:
    explicit Sequence(PresEngine& engine);
    ~Sequence();
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;

    // Runs `c` (calls into the splitter) without the engine lock, once the
    // commands queued before it have been sent.
    template <class Call>
    void call(Call&& c) {
        m_lock.unlock();
        m_engine.issue_commands(true);
        c();
        m_lock.lock();
    }
    // A StopNow came since the sequence began, or is under way: it must
    // give up without starting or running the splitter.
    bool overtaken() const { return m_engine.m_stops != m_stops || m_engine.m_state == kStopping; }
    std::unique_lock<std::mutex>& lock() { return m_lock; }

private:
    PresEngine& m_engine;
    std::unique_lock<std::mutex> m_lock;
    std::uint64_t m_stops = 0;
};

// One pump run: a Process step, or the prime of a start.
struct PresEngine::PumpRun {
    std::unique_lock<std::mutex>& lock;  // let go around waits, reads and splitter calls
    std::uint8_t* buffer;                // kStepSectors sectors read aside
    bool may_wait;                       // a Process step: waits for room in the splitter's ring
    bool lost = false;                   // overtaken while the lock was let go
};

}  // namespace stagehand
