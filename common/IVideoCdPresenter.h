#pragma once
#include <cstdint>

// The Video CD presentation engine (library Cdstage): plays one play item at
// a time for the Video CD navigator. The navigator's worker pumps it
// through Process, which never blocks for long: the wait for an item's
// play-out runs on the presenter's own thread. Every operation returns a
// 32-bit code; out-values go through pointers.
//
// The operations keep their slot order (numbered below; the destroying slot 0
// sits at the end, as the compiler lays destructors out): the navigator
// reaches them through this table. Only CdstageEngine_Destroy destroys the
// object.

namespace Cdstage {

// Filled by the caller; only DiscMode is read: 1 reads raw sectors through
// the disc manager, 0 reads the item's file by name.
struct tagCreateParam {
    std::uint8_t Unused[132];
    std::uint32_t DiscMode;
};
static_assert(sizeof(tagCreateParam) == 136);

// One play item. In file mode the sectors count from the start of the file
// (2352 bytes each); in disc mode they are absolute disc sectors.
struct tagPlayItem {
    char Path[128];            // NUL-terminated (file mode)
    std::uint32_t VideoMode;   // 0-2 NTSC motion/still/hi-res still, 3-5 PAL
    std::uint32_t StartSector;
    std::uint32_t EndSector;
};
static_assert(sizeof(tagPlayItem) == 140);

}  // namespace Cdstage

// Process state values.
inline constexpr std::int32_t kCdstageNotReady = 4;
inline constexpr std::int32_t kCdstageRunning = 1;
inline constexpr std::int32_t kCdstageEnded = 2;

// SetParam / GetParam ids.
inline constexpr std::uint32_t kCdstageParamScreenMode = 0;
inline constexpr std::uint32_t kCdstageParamWindow = 1;
inline constexpr std::uint32_t kCdstageParamWindowUpdate = 2;
inline constexpr std::uint32_t kCdstageParamColourAdjust = 3;
inline constexpr std::uint32_t kCdstageParamRepaint = 4;
inline constexpr std::uint32_t kCdstageParamFrameDisplay = 5;
inline constexpr std::uint32_t kCdstageParamDataRemaining = 6;
inline constexpr std::uint32_t kCdstageParamDestRect = 7;
inline constexpr std::uint32_t kCdstageParamDecoderError = 8;

class IVideoCdPresenter {
public:
    virtual std::uint32_t GetLastError() = 0;                                      // 1
    virtual std::uint32_t Open(const Cdstage::tagPlayItem* item) = 0;              // 2
    virtual std::uint32_t Play(std::uint32_t from, std::uint32_t to) = 0;          // 3
    virtual std::uint32_t Process(std::int32_t* state) = 0;                        // 4
    virtual std::uint32_t Pause() = 0;                                             // 5
    virtual std::uint32_t Resume() = 0;                                            // 6
    virtual std::uint32_t Stop(std::uint32_t clear) = 0;                           // 7
    virtual std::uint32_t Seek(std::uint32_t sector) = 0;                          // 8
    virtual std::uint32_t SetRate(std::int32_t rate, std::int32_t position) = 0;   // 9
    virtual std::uint32_t SetVideoMode(std::uint32_t mode) = 0;                    // 10
    virtual std::uint32_t Reserved(std::uintptr_t argument) = 0;                   // 11
    virtual std::uint32_t GetRate(std::int32_t* rate) = 0;                         // 12
    virtual std::uint32_t GetLength(std::int32_t* sectors) = 0;                    // 13
    virtual std::uint32_t GetPosition(std::int32_t* sector) = 0;                   // 14
    virtual std::uint32_t GetTime(std::int32_t* seconds) = 0;                      // 15
    virtual std::uint32_t SetParam(std::uint32_t id, void* value) = 0;             // 16
    virtual std::uint32_t GetParam(std::uint32_t id, std::int32_t* value) = 0;     // 17
    virtual std::uint32_t StopNow() = 0;                                           // 18

protected:
    // Slot 0 in the original table: frees the ring, closes the file, unbinds
    // the splitter and the disc manager.
    virtual ~IVideoCdPresenter() = default;
};

// Exports of Cdstage, bound by name.
using CdstageEngineNewFn = IVideoCdPresenter* (*)(const Cdstage::tagCreateParam*);
using CdstageEngineCreateFn = std::uint32_t (*)(const Cdstage::tagCreateParam*, IVideoCdPresenter**);
using CdstageEngineDestroyFn = std::uint32_t (*)(IVideoCdPresenter*);
