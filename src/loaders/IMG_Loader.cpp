#include "loaders/IMG_Loader.h"

#include <memory>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "loaders/InputFile.h"
#include "loaders/MfmTrack.h"

namespace {

// The disks a plain image is known by, one row each: its size, its shape,
// and how a PC (or an Atari ST, for 10 sectors) formats its tracks.
struct ImgGeometry {
    uint64_t bytes;
    unsigned cylinders;
    unsigned heads;
    unsigned sectors;  // of 512 bytes, numbered from 1
    TrackFormat format;
};

constexpr uint8_t kSizeCode = 2;
constexpr uint64_t kSectorBytes = 512;

constexpr ImgGeometry kImgGeometries[] = {
    {163'840, 40, 1, 8, {80, 250, 300}},       // 160K, 5.25"
    {184'320, 40, 1, 9, {80, 250, 300}},       // 180K
    {327'680, 40, 2, 8, {80, 250, 300}},       // 320K
    {368'640, 40, 2, 9, {80, 250, 300}},       // 360K
    {737'280, 80, 2, 9, {80, 250, 300}},       // 720K, 3.5"
    {819'200, 80, 2, 10, {30, 250, 300}},      // 800K, Atari ST
    {1'228'800, 80, 2, 15, {84, 500, 360}},    // 1.2M, 5.25" high density
    {1'474'560, 80, 2, 18, {108, 500, 300}},   // 1.44M, 3.5" high density
};

const ImgGeometry* geometryOfSize(uint64_t size, const char* path)
{
    for (const ImgGeometry& geometry : kImgGeometries)
        if (geometry.bytes == size) return &geometry;
    printError("IMG: size " + std::to_string(size) + " is that of no known disk in file " + path);
    return nullptr;
}

}  // namespace

bool parseImgImage(SampleBytes image, const char* path, TrackTable& fileTracks)
{
    const ImgGeometry* geometry = geometryOfSize(image.size(), path);
    if (geometry == nullptr) return false;
    const uint64_t sideBytes = geometry->sectors * kSectorBytes;
    for (unsigned cylinder = 0; cylinder < geometry->cylinders; ++cylinder) {
        for (unsigned head = 0; head < geometry->heads; ++head) {
            const uint64_t offset = (uint64_t(cylinder) * geometry->heads + head) * sideBytes;
            fileTracks.cellSides[TrackTable::index(int(cylinder), int(head))] = cellSide([=] {
                std::vector<TrackSector> sectors(geometry->sectors);
                for (unsigned r = 0; r < geometry->sectors; ++r) {
                    TrackSector& sector = sectors[r];
                    sector.cylinder = uint8_t(cylinder);
                    sector.head = uint8_t(head);
                    sector.sector = uint8_t(r + 1);
                    sector.sizeCode = kSizeCode;
                    sector.copies = {image.span().subspan(offset + r * kSectorBytes, kSectorBytes)};
                }
                return formattedTrackFlux(sectors, geometry->format);
            });
        }
    }
    return true;
}

bool IMG_Loader::readFile(const char* path, TrackTable& fileTracks)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return false;
    // The size is checked before anything is read, so that no file is read
    // into memory that could not be an image.
    if (geometryOfSize(file->size(), path) == nullptr) return false;
    std::vector<uint8_t> image(file->size());
    if (!file->read(image.data(), image.size())) return false;
    return parseImgImage(SampleBytes(std::move(image)), path, fileTracks);
}
