#pragma once
// The engine object behind IPresEngine. Its operations are spread over
// PresEngine.cpp (construction, binding, control), Pump.cpp (starting a
// cell, reading, delivering, speeds, time), Buttons.cpp (PCI queries and
// highlights) and Angles.cpp (DSI: interleaved units, angles, scans).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "File.h"
#include "Library.h"
#include "NavRecords.h"
#include "PackClassifier.h"
#include "PlayList.h"
#include "SectorRing.h"
#include "SpInterface.h"
#include "Stagehand.h"
#include "StateQueue.h"

class IDiscManager;

namespace stagehand {

// The splitter's parameter types the engine sends.
namespace sp {
inline constexpr std::int32_t kDisplayMode = 0;
inline constexpr std::int32_t kVideoStandard = 1;
inline constexpr std::int32_t kStereoMode = 2;
inline constexpr std::int32_t kAudioSelect = 3;
inline constexpr std::int32_t kSubpictureSelect = 4;
inline constexpr std::int32_t kPalette = 5;
inline constexpr std::int32_t kHighlight = 6;
inline constexpr std::int32_t kMute = 7;
inline constexpr std::int32_t kSpeed = 8;
inline constexpr std::int32_t kClearOverlay = 9;
inline constexpr std::int32_t kDisplayNotify = 11;
inline constexpr std::int32_t kScreenMode = 12;
inline constexpr std::int32_t kPendingError = 18;
inline constexpr std::int32_t kCaptionStream = 19;
inline constexpr std::int32_t kSubpictureSelectEx = 20;
inline constexpr std::int32_t kScanVerdict = 22;
inline constexpr ResultCode kEndOfData = 0xC0001;
}  // namespace sp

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
    // Binding (PresEngine.cpp).
    ResultCode bind_disc_manager();
    ResultCode bind_splitter();
    // The splitter's ring exists: SP_Close takes it away, and a new start
    // initialises the splitter again (reopen_splitter).
    bool splitter_ready() const { return m_splitter_bound && m_sp->RingBase && m_sp->Lock; }
    bool reopen_splitter();
    void sp_set(std::int32_t type, const void* value);

    // Pump (Pump.cpp).
    ResultCode start(const tagPlayRequest& request, std::int32_t position, bool take);
    bool take_request(const tagPlayRequest& request);
    static bool copy_entries(const tagPlayRequest& request, std::vector<tagVobEntry>* out);
    bool rebuild_play_list();
    void seek(std::uint32_t index);
    // `step` is true only inside Process: that pump may wait for room in
    // the splitter's ring and does its waits and disc reads without the
    // engine lock (release_for).
    int pump(int passes, bool step);
    void open_step(bool step);
    int read_step(bool step);
    int scan_read_step(bool step);
    int deliver_step(bool step);
    template <class Io> bool release_for(bool step, Io&& io);
    bool read_item(bool step, std::uint8_t* out, std::uint32_t n, std::uint32_t* got, bool* end_of_file);
    // Makes the unlocked work of a step in flight stale: it is given up.
    // Every caller repositions the engine (a seek or the reposition flag)
    // or closes it before anything is read again.
    void invalidate_step() { ++m_generation; }
    SectorResult sector_step(const std::uint8_t* sector);
    void finish_item();
    void set_end_flags();
    void destroy_nav_records();
    void forget_highlight();
    void take_nav_records(const PackInfo& info);
    void update_time_offset(const PackInfo& info);
    void apply_queue();
    void apply_current_record();
    void apply_display_mode(std::int32_t mode);
    void select_audio(std::int32_t coding, std::int32_t stream);
    void select_subpicture(std::int32_t display, std::int32_t stream);
    std::uint32_t get_time(std::int32_t* ms);
    std::uint32_t jump_to(std::uint32_t index);
    bool scan_allowed(int bit) const;

    // Buttons (Buttons.cpp).
    void show_highlight(int button, int activated);
    void apply_last_button();

    // Angles and scans (Angles.cpp).
    bool interleaved_step(const PackInfo& info);
    bool scan_target(const PackInfo& info);

    // Locks: m_mutex serialises every operation but StopNow's first steps,
    // and is never held while a Process step waits for room in the
    // splitter's ring, opens a file or reads sectors: the step lets it go
    // for that and, once it holds it again, gives up when m_generation has
    // moved meanwhile (a seek, a speed change, Close). m_state and m_busy
    // are read by the pump while StopNow changes them.
    std::recursive_mutex m_mutex;
    std::atomic<std::uint8_t> m_state{kIdle};
    std::atomic<std::int32_t> m_busy{0};  // 1 while a Process step runs; written under m_mutex
    std::uint64_t m_generation = 0;
    std::unique_lock<std::recursive_mutex>* m_step_lock = nullptr;  // Process's own, while it runs
    bool m_step_lost = false;  // the step in flight was overtaken while unlocked
    // The step's sectors read without the lock; only the step touches it.
    std::vector<std::uint8_t> m_step_buffer = std::vector<std::uint8_t>(kStepSectors * kSectorSize);

    ResultCode m_status = kOk;
    platform::CriticalSection* m_disc_lock = nullptr;
    std::unique_ptr<platform::Library> m_disc_library;
    IDiscManager* m_disc = nullptr;
    std::unique_ptr<platform::Library> m_splitter_library;
    std::unique_ptr<SpInterface> m_sp;
    ResultCode (*m_sp_initialize)(SpInterface*) = nullptr;
    bool m_splitter_bound = false;  // written only while constructing and destroying
    platform::MessageTarget* m_notify = nullptr;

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
    bool m_vobu_still = false;  // set until the still cell's first NAV pack
    bool m_still_hold = false;  // a VOBU still met its next VOBU: nothing more is read

    std::int32_t m_display_flag1 = 0, m_display_flag2 = 0;
    std::int32_t m_display_mode = 2;
    std::int32_t m_button_mode = 2;  // display mode the PCI picks its button group by
    std::int32_t m_suppress = 0;
    bool m_time_base_set = false;
    std::int32_t m_time_offset = 0, m_next_time_offset = 0;
    std::int32_t m_last_time = -1;
    bool m_held_discontinuity = false;
    std::int32_t m_title_domain = -1;
    std::int32_t m_audio_kind = 0, m_audio_stream = 0;
    std::int32_t m_subpicture_display = 0, m_subpicture_stream = 0;
    bool m_stopped = true;
    std::int32_t m_video_standard = 0, m_mute = 0;
};

}  // namespace stagehand
