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

// How many first revolutions of every side the conversion can read, 0 for
// all. A conversion of one fixed revolution with a plain writer and no
// report reads that revolution alone (and the ones before it, which an
// adaptive clock runs through first, and the start of the one after it,
// into which a sector that the index passes through runs on); the loaders
// then need not keep the rest of a capture, which is most of it.
unsigned revolutionsRead(const ConvOptions& options, const ImgSaver& writer);
