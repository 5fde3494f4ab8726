#pragma once
// The player's register file: 16 general registers with their counter-mode
// flags and 24 system registers. Owned by the navigator; touched only under
// its lock.
#include <array>
#include <cstdint>

namespace helmsman {

enum class SystemRegister : unsigned {
    MenuLanguage = 0,
    AudioStream = 1,
    SubpictureStream = 2,   // low 6 bits stream, 0x40 display flag
    Angle = 3,
    Title = 4,
    TitleInSet = 5,
    TitleChain = 6,
    Part = 7,
    Button = 8,             // highlighted button x 1024
    NavTimer = 9,           // seconds
    NavTimerChain = 10,
    KaraokeMix = 11,
    ParentalCountry = 12,
    ParentalLevel = 13,
    VideoConfig = 14,
    AudioConfig = 15,
    AudioLanguage = 16,
    AudioLanguageExtension = 17,
    SubpictureLanguage = 18,
    SubpictureLanguageExtension = 19,
};

inline constexpr std::uint16_t two_letters(char first, char second) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(first) << 8) | static_cast<unsigned char>(second));
}

struct Registers {
    std::array<std::uint8_t, 16> counter{};
    std::array<std::uint16_t, 16> gprm{};
    std::array<std::uint16_t, 24> sprm{};

    Registers() { reset(); }

    // General registers and counter flags 0; system registers to the
    // player's defaults.
    void reset() {
        counter.fill(0);
        gprm.fill(0);
        sprm.fill(0);
        sprm[0] = two_letters('e', 'n');
        sprm[2] = 0x40;
        sprm[3] = 1;
        sprm[4] = 1;
        sprm[5] = 1;
        sprm[6] = 1;
        sprm[7] = 1;
        sprm[8] = 1024;
        sprm[12] = two_letters('U', 'S');
        sprm[13] = 8;
        sprm[16] = two_letters('e', 'n');
        sprm[18] = two_letters('e', 'n');
    }

    std::uint16_t& operator[](SystemRegister r) { return sprm[static_cast<unsigned>(r)]; }
    std::uint16_t operator[](SystemRegister r) const { return sprm[static_cast<unsigned>(r)]; }

    // A register operand byte: bit 7 set names system register (low 5 bits;
    // 24..31 name none and read 0); clear names general register low 5
    // bits, where 16..31 continue into system registers 0..15.
    std::uint16_t read_operand(std::uint8_t operand) const {
        unsigned n = operand & 0x1Fu;
        if (operand & 0x80u) return n < sprm.size() ? sprm[n] : 0;
        return n < 16 ? gprm[n] : sprm[n - 16];
    }

    unsigned button() const { return sprm[8] >> 10; }
};

}  // namespace helmsman
