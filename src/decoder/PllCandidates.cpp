#include "decoder/PllCandidates.h"

std::vector<PllSettings> pllCandidates(const PllSettings& user)
{
    // In the order in which each adds the most sectors to those before it
    // on worn, jittery generated disks: a slower clock, a quicker one, one
    // that follows the period harder than the phase, and the field's usual
    // quick clock for captures whose speed changes faster than the others
    // follow. All keep the user's band, which says how far off the capture
    // may be.
    const float gains[][2] = {
        {0.015f, 0.0002f},
        {0.2f, 0.01f},
        {0.02f, 0.001f},
        {0.6f, 0.05f},
    };
    std::vector<PllSettings> candidates = {user};
    for (const auto& [phaseGain, periodGain] : gains)
        if (phaseGain != user.phaseGain || periodGain != user.periodGain)
            candidates.push_back(PllSettings{phaseGain, periodGain, user.band});
    return candidates;
}
