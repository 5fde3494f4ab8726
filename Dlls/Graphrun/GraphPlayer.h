/*
 * Holds one playback session, of a media file or a DVD, behind calls that answer with plain
 * integers. SetWindows and SetFileName bring in what a session needs, and Play turns that into a
 * running Graph held in m_graph. News from the graph comes back the other way: it is queued in
 * m_events, a message reaches the owner window, and the owner's call to HandleGraphEvent takes it
 * from there. The kept fields at the end of the class hold the last reported position, streams and
 * permissions between such calls.
 */
#pragma once
// The object behind IGraphPlayer: keeps the play state and the values the
// graph reports through events, builds a Graph on the first Play from the
// stopped state and releases it on Stop. Every operation runs on the
// owner's (GUI) thread; only the event queue is shared with the graph's
// threads.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Events.h"
#include "Graph.h"
#include "IGraphPlayer.h"

namespace graphrun {

class GraphPlayer final : public IGraphPlayer {
public:
    GraphPlayer();
    ~GraphPlayer() override;

    std::int32_t SetWindows(platform::MessageTarget* owner, GraphNativeWindow video) override;
    std::int32_t SetFileName(const char* name) override;
    std::int32_t Play() override;
    std::int32_t Stop() override;
    std::int32_t Pause() override;
    std::int32_t FitVideoWindow() override;
    std::int32_t IsFileMode() override;
    std::int32_t GetState() override;
    // Mind the order: lparam comes before wparam, the reverse of the usual window-procedure order.
    // Both have the same type, so swapped arguments compile without a warning.
    std::int32_t HandleGraphEvent(std::intptr_t lparam, std::intptr_t wparam, std::int32_t* event) override;
    std::int32_t GetVolume(std::int32_t* volume) override;
    std::int32_t SetVolume(std::int32_t volume) override;
    std::int32_t SetVideoOwner(GraphNativeWindow video) override;
    std::int32_t GetDurationAndPosition(double* duration, double* position) override;
    std::int32_t SetCurrentPosition(double seconds) override;
    std::int32_t PreviousChapter() override;
    std::int32_t NextChapter() override;
    std::int32_t ForwardScan(double speed) override;
    std::int32_t BackwardScan(double speed) override;
    std::int32_t GetScanRate(double* speed) override;
    std::int32_t IsInMenu() override;
    std::int32_t MenuCall(std::int32_t menu) override;
    std::int32_t GoUp() override;
    std::int32_t ResumeFromMenu() override;
    std::int32_t SelectButton(std::int32_t direction) override;
    std::int32_t ActivateButton() override;
    std::int32_t GetCurrentButton(std::uint32_t* count, std::uint32_t* current) override;
    std::int32_t MouseSelect(GraphPoint point) override;
    std::int32_t MouseActivate(GraphPoint point) override;
    std::int32_t GetLocation(std::int32_t* title, std::int32_t* chapter, GraphTimeCode* time) override;
    std::int32_t GetCurrentAudio(std::uint32_t* count, std::uint32_t* current) override;
    std::int32_t SetAudioStream(std::uint32_t stream) override;
    std::int32_t GetAudioAttributes(GraphAudioAttributes* attributes) override;
    std::int32_t GetAudioLanguage(std::uint32_t stream, char* name, char* code) override;
    std::int32_t GetVolumeInfo(std::int32_t* titles, std::int32_t* title) override;
    std::int32_t GetTotalTitleTime(GraphTimeCode* time, std::int32_t* seconds) override;
    std::int32_t GetTitleAttributes(std::int32_t title, GraphTitleAttributes* attributes) override;
    std::int32_t TitlePlay(std::int32_t title) override;
    std::int32_t GetNumberOfChapters(std::int32_t title, std::int32_t* count) override;
    std::int32_t ChapterPlay(std::int32_t title, std::int32_t chapter) override;
    std::int32_t ChapterSearch(std::int32_t chapter) override;
    std::int32_t TimePlay(std::int32_t title, GraphTimeCode time) override;
    std::int32_t TimeSearch(GraphTimeCode time) override;
    // Reports the inverse sense of SetSubpictureStream: `disabled` here against `enable` there,
    // with m_subpictureEnabled kept in the positive form.
    std::int32_t GetCurrentSubpicture(std::uint32_t* count, std::uint32_t* current, std::int32_t* disabled) override;
    std::int32_t SetSubpictureStream(std::uint32_t stream, std::int32_t enable) override;
    std::int32_t GetSubpictureAttributes(GraphSubpictureAttributes* attributes) override;
    std::int32_t GetSubpictureLanguage(std::uint32_t stream, char* name, char* code) override;
    std::int32_t GetCurrentAngle(std::uint32_t* count, std::uint32_t* current) override;
    std::int32_t SetAngle(std::uint32_t angle) override;
    std::int32_t GetVideoModePreference(std::int32_t* mode) override;
    std::int32_t SetVideoModePreference(std::int32_t mode) override;
    std::int32_t GetParentalLevelIndex(std::int32_t* index) override;
    std::int32_t SetParentalLevelIndex(std::int32_t index) override;
    std::int32_t GetRenderFlags(std::int32_t* flags) override;
    std::int32_t SetRenderFlags(std::int32_t flags) override;
    std::int32_t GetDisabledOperations(std::uint32_t* mask) override;
    std::int32_t IsOperationAllowed(std::int32_t bit) override;
    std::int32_t GetVmgAttributes(GraphVmgAttributes* attributes) override;
    std::int32_t GetVideoAttributes(GraphVideoAttributes* attributes) override;
    std::int32_t GetTextInfo(char* buffer, std::uint32_t size, std::uint32_t* length) override;
    std::int32_t GetCurrentDomain(std::int32_t* domain) override;

private:
    bool build_graph();
    // Any pointer obtained from dvd() is dead after this, so fetch it again and don't hold it
    // across a Stop.
    void release_graph();
    // Null covers two cases, no graph and a graph playing a file, so a caller must test the result
    // before using it. The pointer is borrowed; m_graph stays the owner.
    Graph* dvd();  // the graph when one is built in DVD mode, else null
    // The direction travels in the flag and not in the sign of `speed`. scan_rate in Units.cpp
    // follows the same convention: 2.0 with backward set becomes -2.0, while zero, negative and
    // non-finite speeds give no rate.
    std::int32_t scan(double speed, bool backward);
    // The name buffer comes before the code buffer, but lookup_language takes the code buffer
    // first. Both are char*, so the compiler can't catch a mix-up.
    std::int32_t stream_language(const DvdFacts::Stream* stream, char* name, char* code);

    platform::MessageTarget* m_owner = nullptr;
    GraphNativeWindow m_videoWindow = 0;
    // Tied to m_graph: a new player is stopped and has no graph, and leaving the stopped state
    // through Play is what builds one.
    std::int32_t m_state = kGraphStateStopped;
    bool m_fileMode = false;
    std::string m_fileName;  // at most 259 characters
    std::int32_t m_renderFlags = kGraphRenderFlagsDefault;
    std::int32_t m_parentalIndex = 1;
    std::int32_t m_videoMode = 0;
    std::int32_t m_inMenu = 0;

    // Kept values, from events and the slots that refresh them.
    std::int32_t m_title = 0;
    std::int32_t m_chapterCount = 0;
    std::int32_t m_chapter = 0;
    // Plain seconds, unlike the binary-coded decimal fields of m_time; time_code_seconds converts,
    // so 0x01 hours and 0x30 minutes become 5400.
    std::int32_t m_titleSeconds = 0;
    // All zero reads as 0:00:00 with no frame rate in the top bits of `frames`, a form
    // time_code_to_ns accepts and counts no frames for.
    GraphTimeCode m_time{};
    std::uint32_t m_audio = 0;
    double m_scanSpeed = 1.0;
    std::uint32_t m_subpictureCount = 0;
    std::uint32_t m_subpicture = 0;
    std::int32_t m_subpictureEnabled = 1;
    std::uint32_t m_angleCount = 0;
    std::uint32_t m_angle = 0;
    // A set bit means the operation is forbidden, the opposite of what IsOperationAllowed answers.
    std::uint32_t m_prohibited = 0;

    EventQueue m_events;
    // Add new members above this one: members are destroyed in reverse order, so anything declared
    // below would be gone while the graph's threads can still run.
    std::unique_ptr<Graph> m_graph;  // declared last: it ends first, while the queue still exists
};

}  // namespace graphrun
