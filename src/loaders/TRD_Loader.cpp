#include "loaders/TRD_Loader.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "loaders/InputFile.h"
#include "loaders/MfmTrack.h"

namespace {

constexpr unsigned kSectors = 16;
constexpr uint64_t kSectorBytes = 256;
constexpr uint8_t kSizeCode = 1;
constexpr uint64_t kSideBytes = kSectors * kSectorBytes;

// A TR-DOS track: sectors 1 to 16 in order at double density, with head 0
// in the IDs of both sides, as TR-DOS writes them (its controller never
// compares the side).
constexpr TrackFormat kTrDosFormat{54, 250, 300};

// The disk's type, in the system sector (track 0 sector 9): 80 or 40
// cylinders, both sides or one.
constexpr uint64_t kDiskTypeOffset = 8 * kSectorBytes + 0xE3;
struct DiskType {
    uint8_t code;
    unsigned cylinders;
    unsigned sides;
};
constexpr DiskType kDiskTypes[] = {{0x16, 80, 2}, {0x17, 40, 2}, {0x18, 80, 1}, {0x19, 40, 1}};

// The largest image: 256 cylinders of two sides.
constexpr uint64_t kMostBytes = uint64_t(kTrackCount) * kSideCount * kSideBytes;

bool fail(const std::string& text, const char* path)
{
    printError("TRD: " + text + path);
    return false;
}

bool sizeAccepted(uint64_t size, const char* path)
{
    if (size == 0) return fail("no sectors in file ", path);
    if (size % kSectorBytes != 0)
        return fail("size " + std::to_string(size) + " is not a whole number of 256-byte sectors in file ", path);
    if (size > kMostBytes)
        return fail("size " + std::to_string(size) + " is more than a disk of 256 tracks holds in file ", path);
    return true;
}

struct Geometry {
    unsigned cylinders;
    unsigned sides;
};

// An image may stop after its last sector in use; the system sector says
// how far the disk goes and whether it has a second side. An image longer
// than its type allows, or of no known type, holds both sides.
Geometry imageGeometry(std::span<const uint8_t> image)
{
    unsigned cylinders = 0;
    unsigned sides = 2;
    if (image.size() > kDiskTypeOffset) {
        for (const DiskType& type : kDiskTypes) {
            if (image[kDiskTypeOffset] != type.code) continue;
            if (image.size() <= uint64_t(type.cylinders) * type.sides * kSideBytes) sides = type.sides;
            cylinders = type.cylinders;
        }
    }
    const uint64_t sideBytes = uint64_t(sides) * kSideBytes;
    cylinders = std::max(cylinders, unsigned((image.size() + sideBytes - 1) / sideBytes));
    return {cylinders, sides};
}

}  // namespace

bool parseTrdImage(SampleBytes image, const char* path, TrackTable& fileTracks)
{
    if (!sizeAccepted(image.size(), path)) return false;
    const Geometry geometry = imageGeometry(image);
    for (unsigned cylinder = 0; cylinder < geometry.cylinders; ++cylinder) {
        for (unsigned side = 0; side < geometry.sides; ++side) {
            const uint64_t offset = (uint64_t(cylinder) * geometry.sides + side) * kSideBytes;
            fileTracks.cellSides[TrackTable::index(int(cylinder), int(side))] = cellSide([=] {
                // Sectors past the end of a short image are unused, and read
                // as zeros.
                std::vector<uint8_t> sideData(kSideBytes);
                if (offset < image.size())
                    std::copy_n(image.begin() + std::ptrdiff_t(offset), std::min(kSideBytes, image.size() - offset),
                                sideData.begin());
                std::vector<TrackSector> sectors(kSectors);
                for (unsigned r = 0; r < kSectors; ++r) {
                    TrackSector& sector = sectors[r];
                    sector.cylinder = uint8_t(cylinder);
                    sector.sector = uint8_t(r + 1);
                    sector.sizeCode = kSizeCode;
                    sector.copies = {std::span<const uint8_t>(sideData).subspan(r * kSectorBytes, kSectorBytes)};
                }
                return formattedTrackFlux(sectors, kTrDosFormat);
            });
        }
    }
    return true;
}

bool TRD_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return false;
    // The size is checked before anything is read, so that no file is read
    // into memory that could not be an image.
    if (!sizeAccepted(file->size(), path)) return false;
    std::vector<uint8_t> image(file->size());
    if (!file->read(image.data(), image.size())) return false;
    return parseTrdImage(SampleBytes(std::move(image)), path, fileTracks);
}
