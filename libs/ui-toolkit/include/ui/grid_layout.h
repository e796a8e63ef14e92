#pragma once

#include "foundation/utils/inline_vector.h"
#include "ui/grid_cell_rect.h"

// A grid arrangement without views: inclusive blocks in cells. Saved by the application as named
// layouts and applied with UIGrid::applyLayout.
using GridLayout = utils::InlineVector<UIGridCellRect, 64>;

// Moves the blocks so that the smallest left and top become 0, then sorts them by top, then left.
void normalizeCellRects(GridLayout& records);

// The test for blocks that come from outside (stored layouts and favorites): at least one block,
// every coordinate within 0 to 63, right >= left, bottom >= top, and no two blocks overlapping.
bool isValidGridLayout(const UIGridCellRect* blocks, size_t count);
