// The run-length decode of a subpicture unit's two fields.
#include <algorithm>

#include "SubpictureUnit.h"

namespace orvex::pictor {

namespace {

// MSB-first bits of one field's data; past its end it reads zeros.
class FieldBits {
public:
    explicit FieldBits(std::span<const std::uint8_t> data) : m_data(data) {}
    bool Exhausted() const { return m_bit >= 8 * m_data.size(); }
    // Five bytes are gathered because 32 bits starting inside a byte can touch a fifth. At bit 12
    // the window holds bytes 1 to 5; the shift by 4 drops the surplus low bits and the cast drops
    // the 4 bits already read.
    std::uint32_t Peek32() const {
        std::uint64_t window = 0;
        const std::size_t byte = m_bit / 8;
        for (std::size_t i = 0; i < 5; ++i)
            window = window << 8 | (byte + i < m_data.size() ? m_data[byte + i] : 0);
        return static_cast<std::uint32_t>(window >> (8 - m_bit % 8));
    }
    void Skip(std::size_t bits) { m_bit += bits; }
    void AlignToByte() { m_bit = (m_bit + 7) & ~std::size_t{7}; }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_bit = 0;
};

struct Code {
    std::uint32_t value;  // pixel code 0-3
    std::uint32_t run;    // 0: to the end of the row
};

// A code is 4, 8, 12 or 16 bits long, told by its leading zeros; its last two bits are the pixel
// code and the bits before them the run. The byte 0x1E is an 8-bit code: run 7, pixel code 2.
Code NextCode(FieldBits& bits) {
    const std::uint32_t v = bits.Peek32();
    std::uint32_t length, run;
    // Fourteen zero bits mean a run to the end of the row. Zeros read past the data land here too,
    // so a row cut short is filled with code 0 and its loop ends.
    if (v < 0x40000) {
        bits.Skip(16);
        return {(v >> 16) & 3, 0};
    }
    if (v <= 0x3FFFFFF) {
        length = 16;
        run = (v >> 18) & 0xFF;
    } else if (v <= 0xFFFFFFF) {
        length = 12;
        run = (v >> 22) & 0x3F;
    } else if (v > 0x3FFFFFFF) {
        length = 4;
        run = (v >> 30) & 3;
    } else {
        length = 8;
        run = (v >> 26) & 0x0F;
    }
    bits.Skip(length);
    return {(v >> (32 - length)) & 3, run};
}

// Offsets come from the stream: the end is clamped to the unit, and a range that is empty or
// reversed gives no data, which leaves that field's rows at zero.
std::span<const std::uint8_t> FieldData(std::span<const std::uint8_t> unit, std::size_t begin, std::size_t end) {
    end = std::min(end, unit.size());
    if (begin >= end) return {};
    return unit.subspan(begin, end - begin);
}

}  // namespace

std::shared_ptr<const SubpictureEntry> DecodeSubpictureEntry(std::span<const std::uint8_t> unit,
                                                             const ControlSequence& sequence,
                                                             const std::array<std::uint32_t, 16>& palette) {
    const DisplayArea& area = sequence.area;
    if (!area.Valid() || unit.size() < 4) return nullptr;
    auto e = std::make_shared<SubpictureEntry>();
    e->area = area;
    const std::uint32_t width = area.Width();
    const std::uint32_t rows = area.Rows();
    e->stride = (width + 15) & ~15u;
    e->evenX1 = (area.x1 + 1) & ~1;
    e->evenX2 = (area.x2 + 1) & ~1;
    const std::size_t cells = static_cast<std::size_t>(e->stride) * rows;
    e->colour.assign(cells, 0);
    e->contrast.assign(cells, 0);
    e->code.assign(cells, 0);
    e->rowVisible.assign(rows, 0);

    const std::size_t table = std::uint32_t{unit[2]} << 8 | unit[3];
    const std::size_t top = sequence.topOffset, bottom = sequence.bottomOffset;
    // Each field ends where the other begins if that lies further on, else at the control table.
    // With top 4, bottom 500 and table 900 the fields are 4-499 and 500-899.
    const std::span<const std::uint8_t> fields[2] = {FieldData(unit, top, bottom > top ? bottom : table),
                                                     FieldData(unit, bottom, top < bottom ? table : top)};
    // Maps made for another area are not used: every index below is a
    // position of this area.
    const ChangeMaps* change =
        sequence.change && sequence.change->Covers(area) ? sequence.change.get() : nullptr;
    for (std::uint32_t field = 0; field < 2; ++field) {
        FieldBits bits(fields[field]);
        // Field 0 fills area rows 0, 2, 4 and field 1 rows 1, 3, 5. Rows left when the data runs
        // out keep their zeros and stay invisible.
        for (std::uint32_t row = field; row < rows && !bits.Exhausted(); row += 2) {
            const std::size_t base = static_cast<std::size_t>(row) * e->stride;
            // The maps are packed by area width, not by the padded stride of the entry's buffers.
            const PixelLook* looks = change ? change->looks.data() + static_cast<std::size_t>(row) * width : nullptr;
            std::uint32_t x = 0;
            bool visible = false;
            while (x < width) {
                const Code c = NextCode(bits);
                // Clipped to the row so the writes stay inside it; the result is at least 1, so x
                // moves on.
                const std::uint32_t run = c.run == 0 ? width - x : std::min(c.run, width - x);
                for (std::uint32_t i = x; i < x + run; ++i) {
                    const PixelLook& look = looks ? looks[i] : sequence.look;
                    const std::uint8_t k = look.contrast[c.value];
                    e->code[base + i] = static_cast<std::uint8_t>(c.value);
                    e->contrast[base + i] = k;
                    // The code is stored even for a pixel of contrast 0, because the highlight may
                    // still show it; the colour is set only where it can be seen.
                    if (k != 0) {
                        e->colour[base + i] = palette[look.colour[c.value] & 15];
                        visible = true;
                    }
                }
                x += run;
            }
            e->rowVisible[row] = visible ? 1 : 0;
            // Each row's codes start on a byte boundary: bit 12 moves to 16, while 16 stays.
            bits.AlignToByte();
        }
    }
    const auto& k = sequence.look.contrast;
    const bool change2 = change != nullptr;
    // With change maps the sequence's own four contrasts do not describe every pixel, so neither
    // flag is claimed. Contrasts 0, 16, 16, 16 give opaque; four zeros give both.
    e->transparent = !change2 && std::all_of(k.begin(), k.end(), [](std::uint8_t v) { return v == 0; });
    e->opaque = !change2 && std::all_of(k.begin(), k.end(), [](std::uint8_t v) { return v == 0 || v == 16; });
    e->firstRow = area.y2 + 1;
    e->lastRow = area.y2;
    for (std::uint32_t row = 0; row < rows; ++row) {
        if (!e->rowVisible[row]) continue;
        // A firstRow beyond the area means none was found yet. With y1 400 and visible area rows 3
        // to 10, the result is 403 and 410.
        if (e->firstRow > area.y2) e->firstRow = area.y1 + static_cast<std::int32_t>(row);
        e->lastRow = area.y1 + static_cast<std::int32_t>(row);
    }
    if (e->firstRow > area.y2) e->lastRow = area.y2 + 1;
    return e;
}

}  // namespace orvex::pictor
