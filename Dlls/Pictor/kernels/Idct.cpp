/*
 * Runs the scalar inverse DCT in place, rows before columns, whole or by stage.
 */
#include "IdctPrimitives.h"
#include "Kernels.h"

namespace orvex::pictor {

void IdctMmx(std::int16_t* block, unsigned rowMask) {
    for (int row = 0; row < 8; ++row) {
        if (rowMask & (1u << row)) idct::row_stage(block + row * 8, row);
    }
    idct::column_stage(block, 8);
}

// The mask keeps the weight table lookup in range: index 9 uses row 1's weights.
void IdctRow(std::int16_t* row, int rowIndex) { idct::row_stage(row, rowIndex & 7); }

void IdctColumns(std::int16_t* fourColumns) { idct::column_stage(fourColumns, 4); }

}  // namespace orvex::pictor
