#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/AmigaFormat.h"
#include "decoder/CellStream.h"
#include "decoder/SectorField.h"

// One sector in the Amiga's own layout, as read after its sync words, with
// the checksums it stores and the ones its content gives.
struct AmigaSector {
    int32_t cellPosition = 0;  // of the first header cell, from the start of the revolution
    uint8_t format = 0;
    uint8_t track = 0;         // cylinder * 2 + head, as the header names it
    uint8_t sector = 0;
    uint8_t sectorsToGap = 0;
    std::array<uint8_t, kAmigaLabelBytes> label{};
    std::vector<uint8_t> data;
    uint32_t headerChecksumRead = 0;
    uint32_t headerChecksumComputed = 0;
    uint32_t dataChecksumRead = 0;
    uint32_t dataChecksumComputed = 0;

    // The header names a sector only when its checksum holds and it has the
    // format byte; the data is right only behind such a header.
    bool headerOk() const { return headerChecksumRead == headerChecksumComputed && format == kAmigaFormatByte; }
    bool dataOk() const { return dataChecksumRead == dataChecksumComputed; }
    bool good() const { return headerOk() && dataOk(); }

    friend bool operator==(const AmigaSector&, const AmigaSector&) = default;
};

// Every Amiga sector whose sync words start in revolution k (1 upward) of
// the stream, or anywhere for 0, in the order they pass the head. A sector
// may run on past the revolution's end into the cells that follow, since
// the Amiga writes a track at any turn of the disk and one sector then
// straddles the index; one cut short by the end of the stream is left out.
// Nothing when the revolution was not recorded.
std::vector<AmigaSector> decodeAmigaSectors(const CellStream& stream, uint8_t revolution);

// The sectors as ID and data fields, so that what reads sectors sees them
// as it sees the IBM format's: the header's track split into cylinder and
// head, 512-byte sectors, the checksums (low halves) as CRCs.
std::vector<SectorField> amigaFields(const std::vector<AmigaSector>& sectors);
