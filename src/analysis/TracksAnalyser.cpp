#include "analysis/TracksAnalyser.h"

std::vector<SectorField> extractSectors(const std::vector<SectorField>&, bool) { return {}; }

void TracksAnalyser::analyse(uint8_t, uint8_t, const std::vector<SectorField>&) {}
