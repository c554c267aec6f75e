#pragma once

// The adaptive clock's gains: after each transition the phase moves by
// phaseGain of the timing error and the period by periodGain of the error
// per cell; the period stays within band (a fraction) of the nominal bit
// window. The defaults follow slowly, which places transitions best on
// jittery flux; pulling in and recovering after noise is done with quick
// gains whatever the settings say.
struct PllSettings {
    float phaseGain = 0.05f;
    float periodGain = 0.001f;
    float band = 0.10f;
};
