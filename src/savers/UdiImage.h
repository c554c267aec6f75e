#pragma once

#include <cstdint>
#include <vector>

#include "savers/UdiTrack.h"

// The whole UDI file: the 16-byte header, the records in image order
// (track 0 side 0, track 0 side 1 when double-sided, track 1 side 0, ...),
// every one padded to the length of the longest, and the closing checksum.
// Readers lay the tracks out at the stride of the longest record, so
// records of one length are the only ones every reader takes correctly.
std::vector<uint8_t> assembleUdiImage(const std::vector<UdiTrackRecord>& records, uint8_t lastTrack,
                                      bool doubleSided);
