#include "decoder/SectorDecoder.h"

#include "core/IbmFormat.h"
#include "decoder/AmigaSectors.h"
#include "decoder/ByteFramer.h"
#include "decoder/FmFramer.h"

namespace {

class IbmMfmDecoder final : public SectorDecoder {
public:
    TrackEncoding encoding() const override { return TrackEncoding::IbmMfm; }
    std::optional<DecodedTrack> decode(const CellStream& stream, uint8_t revolution) const override
    {
        return frameRevolution(stream, revolution);
    }
    float cellScale() const override { return 1; }
    uint16_t markPreset(uint8_t mark) const override
    {
        return mark == kIdMark ? kIdMarkPreset : mark == kDeletedDataMark ? kDeletedDataMarkPreset : kDataMarkPreset;
    }
    bool laysOutBytes() const override { return true; }
};

class IbmFmDecoder final : public SectorDecoder {
public:
    TrackEncoding encoding() const override { return TrackEncoding::IbmFm; }
    std::optional<DecodedTrack> decode(const CellStream& stream, uint8_t revolution) const override
    {
        return frameFmRevolution(stream, revolution);
    }
    // Each clock and data cell is as long as an MFM data bit.
    float cellScale() const override { return 2; }
    uint16_t markPreset(uint8_t mark) const override { return fmMarkPreset(mark); }
    bool laysOutBytes() const override { return false; }
};

// The track's bytes as MFM frames them, which is what an image of track
// bytes keeps of an Amiga side; its fields are the Amiga's sectors.
class AmigaDecoder final : public SectorDecoder {
public:
    TrackEncoding encoding() const override { return TrackEncoding::Amiga; }
    std::optional<DecodedTrack> decode(const CellStream& stream, uint8_t revolution) const override
    {
        std::optional<DecodedTrack> track = frameRevolution(stream, revolution);
        if (track) track->fields = amigaFields(decodeAmigaSectors(stream, revolution));
        return track;
    }
    float cellScale() const override { return 1; }
    // Its checks are checksums over the stored halves, not CRCs.
    uint16_t markPreset(uint8_t) const override { return 0; }
    bool laysOutBytes() const override { return false; }
};

const IbmMfmDecoder kIbmMfm;
const IbmFmDecoder kIbmFm;
const AmigaDecoder kAmiga;

}  // namespace

const SectorDecoder& sectorDecoder(TrackEncoding encoding)
{
    switch (encoding) {
    case TrackEncoding::IbmMfm: break;
    case TrackEncoding::IbmFm: return kIbmFm;
    case TrackEncoding::Amiga: return kAmiga;
    }
    return kIbmMfm;
}
