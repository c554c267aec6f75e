#pragma once

#include <string>

#include "conversion/ConversionReport.h"
#include "core/WholeFile.h"

// A report name ending in .html or .htm asks for the page rather than JSON.
bool isHtmlReportName(const std::string& name);

// The outcome a sector's cell on the disk map is coloured by.
enum class SectorOutcome { Good, Mended, Deleted, BadCrc, Weak, NoData, Unsynced, Missing };

SectorOutcome sectorOutcome(const SectorReport& sector, const SideReport& side);

// One self-contained HTML page of a conversion, written into the sink as it
// is made: a heading naming the disk's format with the scan's summary, the
// totals and settings in words, a disk map with a row per cylinder (its
// sides side by side, a numbered cell per sector coloured by outcome, each
// side's flux interval histogram), and every side drawn as a ring, each
// sector an arc where its ID passed the head. Inline SVG and CSS only, so it
// needs nothing beside it.
void writeHtmlReport(ByteSink& sink, const ConversionReport& report, uint8_t lastTrack, bool doubleSided);
