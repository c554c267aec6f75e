#pragma once

#include <string>
#include <vector>

#include "conversion/ConversionReport.h"

// A report name ending in .html or .htm asks for the page rather than JSON.
bool isHtmlReportName(const std::string& name);

// The outcome a sector's cell on the disk map is coloured by.
enum class SectorOutcome { Good, Mended, Deleted, BadCrc, Weak, NoData, Unsynced, Missing };

SectorOutcome sectorOutcome(const SectorReport& sector, const SideReport& side);

// One self-contained HTML page of a conversion: the settings and totals of
// the JSON document `json` (ConversionReport::text), a disk map with a row
// per track side and a cell per sector, and each side's flux interval
// histogram. Drawn as inline SVG, so it needs nothing beside it.
std::string htmlReport(const std::string& json, const std::vector<SideReport>& sides);
