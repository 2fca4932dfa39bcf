// Band collection and emission: lines are gathered into bands of linesPerBand lines, one raster
// block per plane, and a completed band is handed out with its raster skips and plane selection.
#pragma once

#include <cstdint>

#include "command_list.h"
#include "session.h"

// Which of the three production cases a line takes, judged on plane 0.
LastOperation ChooseCase(const OutputSession &session);

// Hands out the band held in the band buffers: nothing but a pending-skip count when no plane has
// ink; else the pending skip, the plane selection when it changes, and the blocks. The caller has
// reserved the small-command nodes (see PlanBandEmission).
void EmitBand(OutputSession &session);

// Adds to plan the small commands that EmitBand may send.
void PlanBandEmission(const OutputSession &session, SmallCommandPlan &plan);

// Fills every plane's band up to linesPerBand lines with blank lines.
void CompleteCurrentBand(OutputSession &session);

// Sets every plane's committed band index; EmitBand callers count bands out and back with it.
void SetCommittedBand(OutputSession &session, std::int32_t band);

// True when the session holds the buffers of a set-up page.
bool PageIsSetUp(const OutputSession &session);
