#pragma once

#include "conversion/ImgSaver.h"
#include "core/ConvOptions.h"
#include "core/TrackTable.h"

// The whole conversion: decodes every track side of the image that the
// writer asks for as the options say (revolution, best revolution, merge,
// adaptive clock, measured window), has the analyser report on it, records
// it in the report, hands it to the writer, and writes the image and the
// report. True when both were written; false after a line saying why.
bool convertDisk(const ConvOptions& options, const TrackTable& table, ImgSaver& writer);
