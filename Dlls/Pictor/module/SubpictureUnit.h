#pragma once
// DVD subpicture units: assembly from the PES packets the splitter writes to
// the subpicture ring, the display control sequences of a unit, and the
// run-length decode of its two fields into a SubpictureEntry. Nothing here
// keeps state between units but the assembler's partial units, so every
// step can be driven by the tests and the fuzz target directly.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orvex::pictor {

inline constexpr int kSubpictureGridWidth = 720;
inline constexpr int kSubpictureGridRows = 576;
// The largest unit the format allows.
inline constexpr std::uint32_t kMaxSubpictureUnit = 53220;
inline constexpr std::int32_t kNoSubpictureStream = 255;
// Sub-stream ids of private_stream_1 that carry subpictures.
inline constexpr std::uint8_t kFirstSubpictureId = 0x20;
inline constexpr std::uint8_t kLastSubpictureId = 0x3F;

// A whole subpicture unit (SPDSZ bytes from its first byte on).
struct SubpictureUnitBytes {
    std::vector<std::uint8_t> bytes;
    std::int64_t pts = 0;  // 90 kHz
    std::int32_t stream = 0;
    bool recognised = false;  // assembled for the recognised stream (not the displayed one)
};

// A view of the subpicture ring; positions wrap at size (a power of two).
struct RingView {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    std::uint8_t at(std::uint32_t position) const { return data[position & (size - 1)]; }
};

// Collects the packets of the displayed and the recognised stream into
// units, one partial unit for each.
class SubpictureAssembler {
public:
    struct Step {
        bool consumed = false;  // bytes were taken from the ring
        std::optional<SubpictureUnitBytes> unit;
    };

    // Takes the next whole packet between read and write (read advances past
    // it) and returns a unit when that packet completed one. Bytes that do
    // not start a private_stream_1 packet are passed over; a packet not yet
    // wholly written is left for later (consumed false).
    Step TakePacket(RingView ring, std::uint32_t& read, std::uint32_t write, std::int32_t displayed,
                    std::int32_t recognised);
    void Reset();

private:
    struct Partial {
        std::vector<std::uint8_t> data;
        std::uint32_t size = 0;  // 0: no unit under way
        std::int64_t pts = 0;
        std::int32_t stream = -1;
    };
    std::array<Partial, 2> m_partial;  // 0 displayed, 1 recognised
};

// Colour and contrast of the four pixel codes (background, pattern,
// emphasis 1, emphasis 2); contrast 0-16, 16 opaque.
struct PixelLook {
    std::array<std::uint8_t, 4> colour{0, 15, 0, 0};
    std::array<std::uint8_t, 4> contrast{16, 16, 16, 16};
};

struct DisplayArea {
    std::int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // inclusive
    bool Valid() const {
        return x1 >= 0 && y1 >= 0 && x1 <= x2 && y1 <= y2 && x2 < kSubpictureGridWidth && y2 < kSubpictureGridRows;
    }
    std::uint32_t Width() const { return static_cast<std::uint32_t>(x2 - x1 + 1); }
    std::uint32_t Rows() const { return static_cast<std::uint32_t>(y2 - y1 + 1); }
    bool operator==(const DisplayArea&) const = default;
};

// Per-pixel colour and contrast indexes over one display area, made by a
// colour/contrast change command. The command's records are kept so a later
// sequence that moves the area gets maps rebuilt for its own area.
struct ChangeMaps {
    DisplayArea area;  // the area the maps cover
    std::uint32_t width = 0;  // area width; rows as the area
    std::vector<PixelLook> looks;  // (row - y1) * width + (column - x1)
    std::vector<std::uint8_t> records;  // the command's line and pixel control records

    // True when the maps cover exactly this area (and so every index the
    // decoder makes over it is inside looks).
    bool Covers(const DisplayArea& a) const {
        return a == area && a.Valid() && width == a.Width() &&
               looks.size() == static_cast<std::size_t>(a.Width()) * a.Rows();
    }
};

// The state after one display control sequence.
struct ControlSequence {
    std::uint32_t delay = 0;  // SP_DCSQ_STM, 1024/90000 s units
    bool started = false;
    bool forced = false;       // the sequence forced display on
    PixelLook look;
    DisplayArea area;
    std::uint32_t topOffset = 0, bottomOffset = 0;
    std::shared_ptr<const ChangeMaps> change;  // null: no change command
};

// Walks the control sequence table of a whole unit. Stops at the last
// sequence, at one whose next offset does not move forward, and at one that
// leaves the unit; a sequence that shows an invalid area ends the walk
// after it (the entry is not built).
std::vector<ControlSequence> ParseControlSequences(std::span<const std::uint8_t> unit, std::int32_t videoStandard);

// Ticks (90 kHz) of a sequence delay: whole frames of the standard
// (0: 29.97 Hz, else 25 Hz) times the frame period.
std::int64_t SequenceDelayTicks(std::uint32_t delay, std::int32_t videoStandard, std::int64_t framePeriod);

// A decoded unit as the blender draws it.
struct SubpictureEntry {
    DisplayArea area;
    std::uint32_t stride = 0;  // pixels per buffer row: area width rounded up to 16
    std::int32_t evenX1 = 0, evenX2 = 0;
    std::int32_t firstRow = 0, lastRow = -1;  // frame rows with a visible pixel
    bool opaque = false;       // the four contrasts are 0 or 16
    bool transparent = false;  // the four contrasts are 0
    std::vector<std::uint32_t> colour;   // Y | Cb << 8 | Cr << 16, stride per area row
    std::vector<std::uint8_t> contrast;  // 0-16
    std::vector<std::uint8_t> code;      // the 2-bit pixel code (for the button highlight)
    std::vector<std::uint8_t> rowVisible;  // per area row

    const std::uint32_t* ColourRow(std::int32_t y) const { return colour.data() + RowOffset(y); }
    const std::uint8_t* ContrastRow(std::int32_t y) const { return contrast.data() + RowOffset(y); }
    const std::uint8_t* CodeRow(std::int32_t y) const { return code.data() + RowOffset(y); }
    bool RowVisible(std::int32_t y) const { return rowVisible[static_cast<std::size_t>(y - area.y1)] != 0; }

private:
    std::size_t RowOffset(std::int32_t y) const { return static_cast<std::size_t>(y - area.y1) * stride; }
};

// Decodes both fields of the unit as the sequence shows them; null when the
// area is invalid. palette: 16 words Y | Cb << 8 | Cr << 16.
std::shared_ptr<const SubpictureEntry> DecodeSubpictureEntry(std::span<const std::uint8_t> unit,
                                                             const ControlSequence& sequence,
                                                             const std::array<std::uint32_t, 16>& palette);

}  // namespace orvex::pictor
