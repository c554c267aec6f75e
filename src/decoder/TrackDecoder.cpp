#include "decoder/TrackDecoder.h"

bool TrackDecoder::convertFlux(const FluxTrack*, float, unsigned) { return false; }

std::optional<DecodedTrack> TrackDecoder::decode(uint8_t) { return std::nullopt; }

void TrackDecoder::resetParser()
{
    parserState = 0;
    fieldCountdown = 0;
}

const SectorField* TrackDecoder::parseByte(uint8_t, bool, int32_t&, int32_t, int32_t) { return nullptr; }

float TrackDecoder::cellFactor(uint32_t, float) { return 0; }
