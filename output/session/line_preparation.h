// Bringing one raster line of every plane into the form the coder sends, and measuring it: edge
// masking, ternary packing or the light-ink split, and each plane's incoming line state.
#pragma once

#include "bandout.h"
#include "session.h"

// Prepares the planes of line for the session's page: rewrites the host's line bytes in place,
// fills the incoming line state of planes 0 to planeCount - 1 and, on seven-plane pages, the
// light-line buffers and entries 4 to 6 of line. Allocates nothing.
void PrepareLines(OutputSession &session, RasterLine &line);
