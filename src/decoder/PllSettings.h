#pragma once

// The adaptive clock's gains: after each transition the phase moves by
// phaseGain of the timing error and the period by periodGain of it; the
// period stays within band (a fraction) of the nominal bit window.
struct PllSettings {
    float phaseGain = 0.6f;
    float periodGain = 0.05f;
    float band = 0.10f;
};
