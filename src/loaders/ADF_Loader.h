#pragma once

#include <cstdint>
#include <span>

#include "core/FluxTrack.h"
#include "loaders/ImgLoader.h"

// Reads an Amiga sector image (80 cylinders, two sides, 11 or 22 sectors of
// 512 bytes, no header) and turns every track side into the flux the Amiga
// writes for it, so that the image converts like any dump. Chosen by -i adf,
// or by an AmigaDOS boot block ("DOS" and a flag byte) at its start.
class ADF_Loader : public ImgLoader {
public:
    static bool detect(Signature firstBytes);

    bool readFile(const char* path, TrackTable& fileTracks) override;
};

// The sizes of a double- and a high-density image.
constexpr uint64_t kAdfDdBytes = uint64_t(80) * 2 * 11 * 512;
constexpr uint64_t kAdfHdBytes = 2 * kAdfDdBytes;

// The sample clock of the flux made from an image: the cells of both
// densities (2 and 1 us) are whole numbers of its ticks.
constexpr uint32_t kAdfSampleRate = 12'000'000;

// One revolution at 300 rpm of a track side holding these sectors (11 or 22
// of 512 bytes, numbered from 0 in order): a gap, then every sector with its
// header (format byte, track = cylinder * 2 + head, sector, sectors to the
// gap), a zero label and both checksums, then the gap again.
FluxTrack amigaTrackFlux(std::span<const uint8_t> sectors, uint8_t cylinder, uint8_t head);

// Reads an image held in memory into a table of its own, whose sides keep
// the bytes; false after one message naming path.
bool parseAdfImage(SampleBytes image, const char* path, TrackTable& fileTracks);
