#pragma once
// One media graph: GStreamer's playbin playing a media file, or a DVD
// volume through the DVD source bin (rsndvdbin). It owns every GStreamer
// object it makes and releases them all when it ends: the pipeline is set
// to NULL (which stops and joins its streaming threads) before anything is
// unreferenced, and the bus has a synchronous handler only (no watch, no
// main loop).
//
// Threads: the methods run on the player's thread. GStreamer's streaming
// threads run the bus handler and the DVD source's pad probe; both only
// copy facts into m_dvd (under m_dvdMutex) and push events to the queue.
// No lock of ours is held while calling into GStreamer.
#include <gst/gst.h>
#include <gst/video/navigation.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Events.h"
#include "IGraphPlayer.h"
#include "PlayoutTimer.h"
#include "SourcePacks.h"

namespace graphrun {

class FrameOutput;

// A private event: the graph has prerolled, and seeks asked for before are
// applied now (HandleGraphEvent calls apply_pending). Never reported.
inline constexpr std::int32_t kGraphEventPrerolled = -1;

// What the DVD source has told about the disc so far.
struct DvdFacts {
    struct Stream {
        std::int32_t format = 0;  // DVD audio coding (0 AC-3, 2 MPEG-1, 3 MPEG-2, 4 LPCM, 6 DTS, 7 SDDS)
        std::string language;     // two letters, or empty
        std::int32_t number = -1; // the stream's number on the disc (its packets' id), -1 not known
    };
    // The source's list of title lengths, as it posts it: entry n holds
    // title n's length (entry 0 and the last title are not described).
    std::vector<std::uint64_t> titleDurations;
    std::int32_t domain = kGraphDomainFirstPlay;
    std::int32_t title = 0;    // 0 while in a menu or first play
    std::int32_t chapter = 0;
    bool pal = true;
    bool widescreen = false;
    std::vector<Stream> audio;
    std::vector<Stream> subpicture;
    std::int32_t currentAudio = 0;
    std::int32_t currentSubpicture = 0;
    bool subpictureForcedOnly = false;  // only forced pictures shown: the stream is off
    std::int32_t button = 0;            // highlighted button, 0 none
    std::int32_t buttonCount = 0;       // buttons of the menu playing, 0 none
    // Audio streams by their number on the disc, as their data plays.
    std::array<AudioShape, kDvdAudioStreams> audioShapes{};
};

// Whether GStreamer starts and has the elements a mode needs (playbin; for
// DVD also rsndvdbin).
bool graph_available(bool dvd);

class Graph {
public:
    enum class Mode { File, Dvd };
    struct Setup {
        Mode mode = Mode::File;
        std::string location;          // file path, or the DVD folder, image or device
        GraphNativeWindow window = 0;  // 0: frames to the overlay frame sink
        bool nullAudio = false;        // no sound device: audio goes nowhere, in time
    };

    // Null when the pipeline cannot be made or the file cannot be read.
    static std::unique_ptr<Graph> build(const Setup& setup, EventQueue& events);
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    Mode mode() const { return m_mode; }

    bool run();
    bool pause();

    // Seeks and rate changes asked for before the graph has prerolled are
    // kept and applied when it has (the owner then handles
    // kGraphEventPrerolled and calls this).
    void apply_pending();

    std::optional<double> duration_seconds();
    std::optional<double> position_seconds();
    std::optional<std::uint64_t> position_ns();
    bool seek_seconds(double seconds);
    // Plays on at `rate` (1.0 normal, negative backwards) from where it is.
    bool set_rate(double rate);

    double volume_gain();
    void set_volume_gain(double gain);

    void set_window(GraphNativeWindow window);
    bool fit_window();

    // DVD: the navigation the source offers.
    bool send_command(GstNavigationCommand command);
    bool send_key(const char* key);
    bool send_mouse(bool activate, double x, double y);
    // Chapter and time seeks stay inside the title playing. The source
    // offers no safe way to another title by number: its title seek never
    // returns and eats memory, so there is none here; other titles are
    // reached through the disc's menus.
    bool seek_chapter(std::int32_t chapter);
    bool seek_title_time(std::uint64_t ns);
    std::optional<std::int32_t> title_count();
    std::optional<std::int32_t> chapter_count();  // of the current title
    std::optional<std::uint64_t> title_duration_ns();  // of the current title (its program chain)
    std::optional<std::pair<std::int32_t, std::int32_t>> angles();  // current, count
    std::vector<GstNavigationCommand> commands();
    DvdFacts dvd_facts();
    // The size of the pictures the video decoder puts out.
    std::optional<std::pair<std::int32_t, std::int32_t>> video_size();

private:
    explicit Graph(Mode mode, EventQueue& events);

    static GstBusSyncReply on_bus_message(GstBus* bus, GstMessage* message, gpointer self);
    static void on_element_added(GstBin* bin, GstBin* subBin, GstElement* element, gpointer self);
    static GstPadProbeReturn on_source_event(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    static void on_source_setup(GstElement* playbin, GstElement* source, gpointer self);
    static GstFlowReturn on_new_sample(GstElement* sink, gpointer self);

    void handle_bus_message(GstMessage* message);
    void handle_source_event(GstEvent* event);
    // Where the source says it is: a menu, or a title and chapter.
    struct Place {
        std::int32_t domain = 0;
        std::int32_t title = 0;
        std::int32_t chapter = 0;
    };
    void take_title_tag(const char* text);
    void take_source_buffer(GstBuffer* buffer);
    void enter_place(const Place& place);
    GstPad* dvd_pad();  // a new reference, or null

    Mode m_mode;
    EventQueue& m_events;
    std::string m_device;  // DVD location, handed to the source bin
    GstElement* m_playbin = nullptr;
    GstBus* m_bus = nullptr;
    std::unique_ptr<FrameOutput> m_frames;
    std::atomic<bool> m_prerolled{false};     // set by the bus handler
    std::optional<double> m_pendingPosition;  // seconds; player's thread only
    std::optional<double> m_pendingRate;      // player's thread only

    std::mutex m_windowMutex;
    GraphNativeWindow m_window = 0;       // guarded by m_windowMutex
    GstElement* m_overlay = nullptr;      // the sink drawing into the window (a reference); guarded by m_windowMutex

    std::mutex m_dvdMutex;
    GstElement* m_dvdSource = nullptr;    // the DVD source element (a reference); guarded by m_dvdMutex
    DvdFacts m_dvd;                       // guarded by m_dvdMutex
    // Places the source has named and whose first data has not left it yet,
    // and the segment that data is timed in; both guarded by m_dvdMutex.
    std::vector<Place> m_placesAhead;
    std::int32_t m_buttonsAhead = -1;  // the button count last read from the data, -1 none yet
    std::array<std::optional<AudioShape>, kDvdAudioStreams> m_audioAhead;  // audio shapes last read from the data
    GstSegment m_sourceSegment{};
    // Reports each place when its data plays. Made with the pipeline, ended
    // after its streaming threads and before it.
    std::unique_ptr<PlayoutTimer> m_playout;
};

}  // namespace graphrun
