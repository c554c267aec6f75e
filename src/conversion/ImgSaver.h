#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/SideDecoding.h"
#include "core/ConvOptions.h"
#include "core/TrackEncoding.h"
#include "core/TrackTable.h"

class DiskSurvey;

// The tracks and sides an image holds: tracks 0 to lastTrack, side 1 too
// when doubleSided.
struct DiskShape {
    uint8_t lastTrack = 0;
    bool doubleSided = false;
};

// A sector of a sector image that holds no good read: written as read with
// its bad CRC, or filled because nothing was read.
struct PatchedSector {
    uint8_t track = 0;
    uint8_t side = 0;
    uint8_t sector = 0;
    bool filled = false;
};

// The image runs from track 0 to the last track loaded on either side, and
// has side 1 as soon as any loaded track has it, so that no loaded side is
// left out.
DiskShape loadedShape(const TrackTable& table);

// An image format's writer. The conversion decodes every track side and
// hands each to the writer in image order (track 0 side 0, track 0 side 1,
// track 1 side 0, ...), so a writer only encodes what it is given.
class ImgSaver {
public:
    virtual ~ImgSaver() = default;

    // The prefix of the lines about this image, e.g. "UDI".
    virtual std::string name() const = 0;

    // The longest track the format holds, in bytes.
    virtual uint64_t maxTrackBytes() const = 0;

    // Whether the format stores every distinct read of a sector that never
    // reads good (see WeakSector); finding them frames every revolution of
    // such a side again.
    virtual bool wantsWeakCopies() const { return false; }

    // Whether the format keeps each side's track bytes (MFM bytes and sync
    // marks, read round by a controller) rather than the sectors' data
    // alone: every good field is then put where a controller finds it, and
    // a sector still left where no controller finds it is warned of.
    virtual bool keepsTrackBytes() const { return false; }

    // The track encodings the format holds sectors of: every side is tried
    // for each (see SideSettings::encodings).
    virtual EncodingSet encodings() const { return {TrackEncoding::IbmMfm, TrackEncoding::IbmFm}; }

    // Whether the format stores bit cells: every side then keeps the cells
    // of its written revolution (see DecodedSide::cells).
    virtual bool wantsCells() const { return false; }

    // Whether the format stores the flux of every revolution the dumps
    // hold, taken from the table given to begin(): the loaders then keep
    // them all.
    virtual bool wantsEveryRevolution() const { return false; }

    // Called once the options are known, before anything is loaded, so that
    // what the format wants decides what the loaders keep.
    virtual void prepare(const ConvOptions&) {}

    // Before anything is decoded: whether the format can take this disk
    // with these options, and the shape of the image; nothing after a line
    // saying why not.
    virtual std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) = 0;

    // The next track side of the image, decoded.
    virtual void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) = 0;

    // The next track side of the image, which the dumps lack.
    virtual void addAbsentSide(uint8_t track, uint8_t side) = 0;

    // Once every side is in, before finish: what the disk as a whole turned
    // out to be (its known format, its layout).
    virtual void surveyed(const DiskSurvey&) {}

    // Writes the image file once every side is in: the summary line, or
    // nothing after a line saying why the file could not be written.
    virtual std::optional<std::string> finish(const std::string& outputFile) = 0;

    // After finish: the sectors the image holds other than as read good.
    virtual std::vector<PatchedSector> patchedSectors() const { return {}; }
};
