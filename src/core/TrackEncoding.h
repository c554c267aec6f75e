#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

// How a track's sectors are recorded. A side may hold more than one: many
// disks have an FM track 0 and MFM elsewhere, some both on one track.
enum class TrackEncoding : uint8_t {
    IbmMfm,  // double density: the PC's, the Spectrum's, the CPC's, the ST's
    IbmFm,   // single density: the same fields, a clock bit in every other cell
    Amiga,   // a whole track of odd/even MFM sectors written in one go
};

constexpr std::string_view encodingName(TrackEncoding encoding)
{
    switch (encoding) {
    case TrackEncoding::IbmMfm: return "MFM";
    case TrackEncoding::IbmFm: return "FM";
    case TrackEncoding::Amiga: return "Amiga";
    }
    return "MFM";
}

// A set of encodings, as a writer holds them or a side was found in.
class EncodingSet {
public:
    constexpr EncodingSet() = default;
    constexpr EncodingSet(std::initializer_list<TrackEncoding> encodings)
    {
        for (TrackEncoding encoding : encodings) add(encoding);
    }
    constexpr void add(TrackEncoding encoding) { bits_ |= bit(encoding); }
    constexpr bool has(TrackEncoding encoding) const { return (bits_ & bit(encoding)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    friend constexpr bool operator==(EncodingSet, EncodingSet) = default;

private:
    static constexpr uint8_t bit(TrackEncoding encoding) { return uint8_t(1u << uint8_t(encoding)); }
    uint8_t bits_ = 0;
};
