#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "conversion/ImgSaver.h"
#include "conversion/SideDecoding.h"
#include "core/KnownFormats.h"
#include "core/TrackTable.h"

// What a conversion learns of the disk as a whole from its decoded sides:
// every side's sectors and their damage, the data rate and drive speed, and
// the known format the disk is (see KnownFormats.h). It keeps a few bytes a
// sector, never a track.

// The data rate of a side, in kbit/s, from the bit window its cells were
// measured with: a cell is half a data bit.
double sideRateKbps(const DecodedSide& side);

// The rate as people name it: the usual rates (250, 300, 500, 1000 kbit/s)
// when within 2% of one, else the rate rounded.
unsigned namedRateKbps(double rateKbps);

// Damage of one sector of a side, as flags.
enum SectorMark : uint16_t {
    kMarkDataCrc = 1 << 0,       // the data CRC (Amiga: checksum) is bad
    kMarkBadId = 1 << 1,         // only IDs with a bad CRC name it
    kMarkNoData = 1 << 2,        // no data field follows its ID
    kMarkDeleted = 1 << 3,       // a deleted data mark
    kMarkWeak = 1 << 4,          // its data reads differently on every revolution
    kMarkMended = 1 << 5,        // taken from another revolution or clock setting
    kMarkWrongCylinder = 1 << 6, // its ID names another cylinder than its track
    kMarkUnsynced = 1 << 7,      // CRCs good, but its sync bytes are not where a controller needs them
    kMarkMissing = 1 << 8,       // the disk's layout has it and no read found it
};

// One sector number of a side, by the best of its reads.
struct SurveyedSector {
    uint8_t number = 0;
    unsigned sizeBytes = 0;
    bool good = false;  // a good ID and data with a good CRC
    uint16_t marks = 0;
};

enum class SideState : uint8_t { Absent, Blank, Sectors };

struct SurveyedSide {
    uint8_t track = 0;
    uint8_t side = 0;
    SideState state = SideState::Absent;
    TrackEncoding encoding = TrackEncoding::IbmMfm;
    double rateKbps = 0;
    std::vector<SurveyedSector> sectors;  // by number; missing ones only after identify()
};

// The sectors of the run most sides hold: numbers first .. first + count - 1,
// of one size.
struct SectorRun {
    unsigned count = 0;
    unsigned first = 0;
    unsigned sizeBytes = 0;

    bool holds(unsigned number) const { return number >= first && number < first + count; }
    friend bool operator==(const SectorRun&, const SectorRun&) = default;
};

// What the disk is, for the scan's summary, the conversion's summary line,
// the report and the choice of -o auto.
struct DiskIdentity {
    FormatMatch match;
    std::optional<SectorRun> run;  // the format's run, or the one most sides hold
    TrackEncoding encoding = TrackEncoding::IbmMfm;
    unsigned misfits = 0;          // sides holding sectors outside the run
    unsigned otherEncodingSides = 0;  // sides holding sectors in another encoding (an FM track 0)
    bool weak = false;             // some sector reads differently every revolution
    bool anySector = false;
    std::string name;              // the format's names ("PC 720K or Atari ST 720K"); empty when unknown
    std::string description;       // with its geometry, or "unknown layout"
    std::string image;             // the -o name of the image to write
    std::string advice;            // ": write .img", ": write .dsk or .udi"
};

struct SectorCounts {
    unsigned good = 0;
    unsigned bad = 0;
    unsigned missing = 0;
};

class DiskSurvey {
public:
    // The speed the index pulses show: the median of a few sides' first
    // revolutions.
    void measureSpeed(const TrackTable& table);
    void setShape(const DiskShape& shape) { shape_ = shape; }

    // unsynced: the sectors whose CRCs are good but whose sync bytes no
    // controller finds (see goodSectorsNotFound).
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded, const std::vector<SectorField>& unsynced);
    void addAbsentSide(uint8_t track, uint8_t side);

    // Once every side is in: names the disk and marks the sectors its
    // layout has and no read found.
    void identify();

    const DiskIdentity& identity() const { return identity_; }
    const std::vector<SurveyedSide>& sides() const { return sides_; }
    const DiskShape& shape() const { return shape_; }
    double rpm() const { return rpm_; }
    // The median rate of the sides holding sectors; 0 when none does.
    double rateKbps() const;
    // The median rate of the sides holding sectors in the encoding.
    double rateKbps(TrackEncoding encoding) const;
    SectorCounts counts() const;
    // The encodings of the sides holding sectors: "MFM", "Amiga", "MFM and FM",
    // "MFM, FM and Amiga".
    std::string encodings() const;

private:
    DiskShape shape_;
    double rpm_ = 0;
    std::vector<SurveyedSide> sides_;
    DiskIdentity identity_;
};
