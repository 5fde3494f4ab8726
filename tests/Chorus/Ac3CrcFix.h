#pragma once
// Recomputes both CRCs of an AC-3 frame (host-order words) so that both
// checks pass: crc2 as the usual appended CRC, crc1, which leads its
// region, by solving the linear system it forms. Used by the tests and the
// fuzz target to reach past the CRC checks.
#include <cstddef>
#include <cstdint>

namespace chorus::test {

void FixCrcs(std::uint16_t* frame, std::size_t words);

}  // namespace chorus::test
