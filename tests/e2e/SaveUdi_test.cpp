// The whole conversion through the built binary: dumps made with the shared
// encoder, read back as UDI images and checked against what the decoder
// makes of the same flux.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "decoder/ByteFramer.h"
#include "decoder/FluxConversion.h"
#include "support/DiskSynth.h"
#include "support/FluxSynth.h"
#include "support/FuseCheck.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"
#include "support/UdiReadBack.h"
#include "support/SharedFolder.h"

namespace {

// The image read back; any structural fault (signature, size field, a
// record running past the end, a checksum that does not match, a header
// field this writer never sets) is a test failure.
UdiImageData wellFormedUdi(const std::vector<uint8_t>& file)
{
    const std::optional<UdiImageData> image = readUdiImage(file);
    if (!image) {
        ADD_FAILURE() << "not a well-formed UDI image";
        return {};
    }
    EXPECT_TRUE(image->checksumOk);
    EXPECT_EQ(image->header[8], 0) << "version";
    EXPECT_LE(image->header[10], 1) << "sides";
    EXPECT_EQ(image->header[11], 0) << "reserved";
    EXPECT_EQ(image->header[12] | image->header[13] | image->header[14] | image->header[15], 0)
        << "extended header length";
    return *image;
}

FluxOptions fluxOptions(unsigned revolutions)
{
    FluxOptions options;
    options.revolutions = revolutions;
    options.jitter = 40e-9;
    options.speedError = 0.005;
    return options;
}

struct TrackSide {
    uint8_t track;
    uint8_t side;
};

// A 16 x 256 disk holding only the listed track sides.
std::vector<KvtRecord> diskSides(const std::vector<TrackSide>& present, const DiskRecipe& disk)
{
    std::vector<KvtRecord> records;
    for (const TrackSide& ts : present) records.push_back(diskTrackRecord(disk, ts.track, ts.side));
    return records;
}

std::vector<TrackSide> bothSides(std::initializer_list<uint8_t> tracks)
{
    std::vector<TrackSide> sides;
    for (uint8_t track : tracks) {
        sides.push_back({track, 0});
        sides.push_back({track, 1});
    }
    return sides;
}

bool isCharacterDevice(const char* path)
{
    struct stat status {};
    return stat(path, &status) == 0 && S_ISCHR(status.st_mode);
}

// What the decoder makes of the flux is what the image must hold: the
// decoded bytes, then gap filler up to the longest record, and one bitmap
// bit per sync position.
TEST(SaveUdi, RecordsHoldTheDecodedRevolutionPaddedToTheLongest)
{
    TempDir dir;
    const FluxOptions options = fluxOptions(2);
    // Sides of different lengths, as drives that turn at slightly different
    // speeds record them.
    const uint32_t lengths[2][2] = {{6250, 6400}, {6300, 6200}};
    std::vector<KvtRecord> records;
    std::vector<FluxTrack> fluxes;
    for (uint8_t track = 0; track < 2; ++track) {
        for (uint8_t side = 0; side < 2; ++side) {
            TrackLayout layout = layout16x256(track, side, 3);
            layout.trackLength = lengths[track][side];
            fluxes.push_back(synthesizeFlux(layout, options));
            records.push_back(kvtRecordFromFlux(fluxes.back(), track, side));
        }
    }
    writeKvtFile(dir.file("disk.kvt"), records);

    const RunResult run = runSpinripBinary({"-r", "2", "-O", dir.file("disk.udi"), dir.file("disk.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "UDI: Image saved, 2 track(s), 2 side(s).\n");
    EXPECT_EQ(run.err, "");

    const UdiImageData udi = wellFormedUdi(readFileBytes(dir.file("disk.udi")));
    EXPECT_EQ(udi.lastTrack, 1);
    EXPECT_TRUE(udi.doubleSided);
    ASSERT_EQ(udi.tracks.size(), 4u);

    std::vector<DecodedTrack> decoded;
    std::size_t longest = 0;
    for (const FluxTrack& flux : fluxes) {
        const std::optional<CellStream> stream = convertFixed(flux, 2e-6f);
        ASSERT_TRUE(stream.has_value());
        std::optional<DecodedTrack> track = frameRevolution(*stream, 2);
        ASSERT_TRUE(track.has_value());
        longest = std::max(longest, track->bytes.size());
        decoded.push_back(std::move(*track));
    }
    ASSERT_GT(longest, 6300u);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const UdiTrackData& record = udi.tracks[i];
        const std::vector<uint8_t>& bytes = decoded[i].bytes;
        EXPECT_EQ(record.type, 0x00);
        ASSERT_EQ(record.bytes.size(), longest);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), record.bytes.begin()));
        EXPECT_TRUE(std::all_of(record.bytes.begin() + bytes.size(), record.bytes.end(),
                                [](uint8_t b) { return b == 0x4E; }));

        const std::set<std::size_t> syncs(decoded[i].syncPositions.begin(), decoded[i].syncPositions.end());
        ASSERT_GE(syncs.size(), 16u * 2 * 3);
        std::size_t mismatches = 0;
        for (std::size_t bit = 0; bit < record.syncBitmap.size() * 8; ++bit) {
            const bool set = (record.syncBitmap[bit / 8] >> (bit % 8)) & 1;
            if (set != (syncs.count(bit) != 0)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST(SaveUdi, UsesTheRequestedRevolutionOfEverySide)
{
    TempDir dir;
    // Sector 5 of track 1 side 0 reads badly on revolution 2 only; track 1
    // side 1 was captured with one revolution fewer than the others.
    DiskRecipe disk;
    disk.flux = fluxOptions(3);
    std::vector<KvtRecord> records = diskSides({{0, 0}, {0, 1}, {1, 0}}, disk);
    TrackLayout layout = diskTrackLayout(disk, 1, 0);
    findSector(layout, 5)->badDataCrcRevolutions = 1u << 1;
    records[2] = kvtRecordFromFlux(synthesizeFlux(layout, disk.flux), 1, 0);
    FluxOptions shorter = disk.flux;
    shorter.revolutions = 2;
    records.push_back(kvtRecordFromFlux(synthesizeFlux(diskTrackLayout(disk, 1, 1), shorter), 1, 1));
    writeKvtFile(dir.file("disk.kvt"), records);

    const std::string badSector = "TracksAnalyser: CRC error at track 1(1) side 0(0) sector 5";
    const struct {
        const char* revolution;
        int status;
        std::vector<std::string> errors;
    } cases[] = {
        {"1", 0, {}},
        {"2", 0, {badSector}},
        {"3", 1, {"UDI: Requested revolution does not exist for Track 1 side 1."}},
        {"4", 1, {"UDI: Requested revolution does not exist for Track 0 side 0."}},
        {"0", 1, {"UDI: Cannot use all revolutions for this format."}},
        {"256", 1, {"Option -r value 256 is not a revolution 0-255, taken as 0.", "UDI: Cannot use all revolutions for this format."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("-r ") + c.revolution);
        const std::string image = dir.file(std::string("r") + c.revolution + ".udi");
        const RunResult run = runSpinripBinary({"-r", c.revolution, "-O", image, dir.file("disk.kvt")});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(lines(run.err), c.errors);
        EXPECT_EQ(fileExists(image), c.status == 0);
        EXPECT_EQ(run.out, c.status == 0 ? "UDI: Image saved, 2 track(s), 2 side(s).\n" : "");
    }
}

bool holds(const std::vector<TrackSide>& sides, unsigned track, unsigned side)
{
    return std::any_of(sides.begin(), sides.end(),
                       [&](const TrackSide& ts) { return ts.track == track && ts.side == side; });
}

std::string absentLine(unsigned track, unsigned side)
{
    return "UDI: Track " + std::to_string(track) + " side " + std::to_string(side) + " absent, written empty.";
}

// The image runs to the last track loaded and has side 1 when any track
// has it; a side missing inside it is an empty record, padded like the
// rest to gap filler with no sync flagged, and named.
TEST(SaveUdi, TrackSidesPresentDecideTheImageShape)
{
    DiskRecipe disk;
    disk.flux = fluxOptions(1);
    disk.defects = {{SectorDefect::BadData, 0, 0, 2}};
    const std::string firstReport = "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 2";
    struct Case {
        const char* name;
        std::vector<TrackSide> present;
        int status;
        std::vector<std::string> errors;
        unsigned tracks;
        unsigned sides;
    };
    const Case cases[] = {
        {"double-sided, complete", bothSides({0, 1, 2}), 0, {firstReport}, 3, 2},
        {"single-sided, complete", {{0, 0}, {1, 0}}, 0, {firstReport}, 2, 1},
        {"gap at track 2", bothSides({0, 1, 3, 4}), 0, {firstReport, absentLine(2, 0), absentLine(2, 1)}, 5, 2},
        {"only side 1 of the last track", {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 1}}, 0,
         {firstReport, absentLine(2, 0)}, 3, 2},
        {"no track 0 side 1", {{0, 0}, {1, 0}, {1, 1}, {2, 0}}, 0,
         {firstReport, absentLine(0, 1), absentLine(2, 1)}, 3, 2},
        {"every other side", {{0, 0}, {1, 1}}, 0, {firstReport, absentLine(0, 1), absentLine(1, 0)}, 2, 2},
        {"side 1 absent on a later track", {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 0}, {3, 1}}, 0,
         {firstReport, absentLine(2, 1)}, 4, 2},
        {"track 0 side 0 absent", {{0, 1}, {1, 0}}, 1, {"UDI: Track 0 side 0 absent."}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeKvtFile(dir.file("disk.kvt"), diskSides(c.present, disk));
        const RunResult run = runSpinripBinary({"-O", dir.file("disk.udi"), dir.file("disk.kvt")});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(lines(run.err), c.errors);
        if (c.status != 0) {
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(fileExists(dir.file("disk.udi")));
            continue;
        }
        EXPECT_EQ(run.out, "UDI: Image saved, " + std::to_string(c.tracks) + " track(s), " + std::to_string(c.sides) +
                               " side(s).\n");
        const UdiImageData udi = wellFormedUdi(readFileBytes(dir.file("disk.udi")));
        ASSERT_EQ(udi.tracks.size(), c.tracks * c.sides);
        EXPECT_EQ(udi.doubleSided, c.sides == 2);
        EXPECT_EQ(udi.lastTrack + 1u, c.tracks);
        for (std::size_t i = 0; i < udi.tracks.size(); ++i) {
            const unsigned track = unsigned(i / c.sides), side = unsigned(i % c.sides);
            SCOPED_TRACE("track " + std::to_string(track) + " side " + std::to_string(side));
            const UdiTrackData& record = udi.tracks[i];
            EXPECT_EQ(record.type, 0x00);
            const bool anySync = std::any_of(record.syncBitmap.begin(), record.syncBitmap.end(), [](uint8_t b) { return b; });
            if (holds(c.present, track, side)) {
                EXPECT_TRUE(anySync);
                continue;
            }
            EXPECT_FALSE(anySync);
            EXPECT_TRUE(std::all_of(record.bytes.begin(), record.bytes.end(), [](uint8_t b) { return b == 0x4E; }));
        }
    }
}

// The emulator's own floppy code reads every sector of an image that has
// empty records among the others.
TEST(SaveUdi, EmulatorReadsEverySectorBesideAbsentSides)
{
    DiskRecipe disk;
    disk.flux = fluxOptions(1);
    const struct {
        const char* name;
        TrackSide absent;
    } cases[] = {
        {"track 5 side 0 absent", {5, 0}},
        {"track 0 side 1 absent", {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TrackSide> present;
        for (uint8_t track = 0; track < 8; ++track) {
            for (uint8_t side = 0; side < 2; ++side) {
                if (track != c.absent.track || side != c.absent.side) present.push_back({track, side});
            }
        }
        TempDir dir;
        writeKvtFile(dir.file("disk.kvt"), diskSides(present, disk));
        const RunResult run = runSpinripBinary({"-O", dir.file("disk.udi"), dir.file("disk.kvt")});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lines(run.err), std::vector<std::string>{absentLine(c.absent.track, c.absent.side)});
        EXPECT_EQ(run.out, "UDI: Image saved, 8 track(s), 2 side(s).\n");

        const std::optional<FuseResult> fuse = runFuseCheck(dir.file("disk.udi"));
        SKIP_UNLESS_FUSE(fuse);
        EXPECT_EQ(fuse->total, 16u * present.size()) << fuse->output;
        EXPECT_EQ(fuse->readable, fuse->total) << fuse->output;
    }
}

// A merge that finds a sector reading differently on every revolution
// flags the bytes that differ in the record's weak-bytes map, so that an
// emulator returns varying data there; the rest of the disk, and every
// record of a conversion without a merge, stays a plain record.
TEST(SaveUdi, MergeFlagsTheWeakBytesOfWeakSectors)
{
    DiskRecipe disk;
    disk.tracks = 3;
    disk.flux = fluxOptions(3);
    disk.defects = {{SectorDefect::Weak, 1, 0, 4}};
    TempDir dir;
    writeDiskFile(dir.file("disk.kvt"), disk);
    // Sector 4's data field in the written track: the weak area is 16 bytes
    // from a quarter of its 256.
    const TrackLayout layout = diskTrackLayout(disk, 1, 0);
    const SectorRecipe& weak = *std::find_if(layout.sectors.begin(), layout.sectors.end(),
                                             [](const SectorRecipe& recipe) { return recipe.sector == 4; });
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "--merge" : "no merge");
        std::vector<std::string> args = {"-O", dir.file("disk.udi"), dir.file("disk.kvt")};
        if (merge) args.insert(args.begin(), "--merge");
        const RunResult run = runSpinripBinary(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const UdiImageData image = wellFormedUdi(readFileBytes(dir.file("disk.udi")));
        ASSERT_EQ(image.tracks.size(), 6u);
        for (std::size_t i = 0; i < image.tracks.size(); ++i) {
            const UdiTrackData& track = image.tracks[i];
            if (!merge || i != 2) {
                EXPECT_EQ(track.type, 0x00) << "record " << i;
                EXPECT_TRUE(track.weakBitmap.empty()) << "record " << i;
                continue;
            }
            EXPECT_EQ(track.type, 0x80);
            // The flagged bytes are the weak area of sector 4's data, found
            // by its bytes around it as written.
            std::vector<std::size_t> flagged;
            for (std::size_t at = 0; at < track.bytes.size(); ++at)
                if (track.isWeak(at)) flagged.push_back(at);
            ASSERT_GE(flagged.size(), 14u);
            ASSERT_LE(flagged.size(), 16u);
            const std::size_t before = weak.weakOffset, after = weak.weakOffset + weak.weakLength;
            const auto start = std::search(track.bytes.begin(), track.bytes.end(), weak.data.begin(),
                                           weak.data.begin() + long(before));
            ASSERT_NE(start, track.bytes.end());
            const std::size_t dataAt = std::size_t(start - track.bytes.begin());
            EXPECT_GE(flagged.front(), dataAt + before);
            EXPECT_LT(flagged.back(), dataAt + after);
            EXPECT_TRUE(std::equal(weak.data.begin() + long(after), weak.data.end(),
                                   track.bytes.begin() + long(dataAt + after)));
        }
    }
}

// Every track of the table, each revolution empty: 256 three-byte records.
TEST(SaveUdi, AllTracksOfEmptyRevolutions)
{
    TempDir dir;
    std::vector<KvtRecord> records;
    for (int track = 0; track < 256; ++track) {
        KvtRecord record;
        record.track = uint8_t(track);
        record.revolutions = {{}};
        records.push_back(record);
    }
    writeKvtFile(dir.file("blank.kvt"), records);

    const RunResult run = runSpinripBinary({"-O", dir.file("blank.udi"), dir.file("blank.kvt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "UDI: Image saved, 256 track(s), 1 side(s).\n");
    const std::vector<std::string> errors = lines(run.err);
    ASSERT_EQ(errors.size(), 257u);
    EXPECT_EQ(errors.front(), "TracksAnalyser: No data found at track 0 side 0");
    EXPECT_EQ(errors[255], "TracksAnalyser: No data found at track 255 side 0");
    EXPECT_EQ(errors.back(), "UDI: No sector was read on any track side; the flux of no track side shows MFM "
                             "structure, so the disk may be blank.");

    const std::vector<uint8_t> file = readFileBytes(dir.file("blank.udi"));
    ASSERT_EQ(file.size(), 16u + 256 * 3 + 4);
    const UdiImageData udi = wellFormedUdi(file);
    EXPECT_EQ(udi.lastTrack, 255);
    EXPECT_FALSE(udi.doubleSided);
    EXPECT_TRUE(std::all_of(file.begin() + 16, file.end() - 4, [](uint8_t b) { return b == 0; }));
}

TEST(SaveUdi, OutputNameChoosesTheWriter)
{
    DiskRecipe disk;
    disk.flux = fluxOptions(1);
    TempDir dir;
    writeKvtFile(dir.file("disk.kvt"), diskSides({{0, 0}}, disk));
    static constexpr const char* kIbmForAdf =
        "ADF: The disk holds IBM-format sectors, not Amiga ones; save as .udi, .img, .trd or .dsk instead.";
    const struct {
        std::vector<std::string> options;
        const char* name;
        int status;
        const char* error;
    } cases[] = {
        {{}, "out.udi", 0, nullptr},
        {{}, "out.UDI", 0, nullptr},
        {{}, "out.adf", 1, kIbmForAdf},
        {{"-o", "adf"}, "forced.img", 1, kIbmForAdf},
        {{"-o", "udi"}, "forced.adf", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-O", dir.file(c.name), dir.file("disk.kvt")});
        const RunResult run = runSpinripBinary(args);
        EXPECT_EQ(run.status, c.status);
        // The ADF writer refuses an IBM disk once it is decoded, after the
        // analyser's line on it.
        const std::vector<std::string> err = lines(run.err);
        if (c.error == kIbmForAdf) {
            EXPECT_EQ(err, (std::vector<std::string>{"TracksAnalyser: No data found at track 0 side 0", c.error}));
        } else {
            EXPECT_EQ(err, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
        }
        EXPECT_EQ(fileExists(dir.file(c.name)), c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(wellFormedUdi(readFileBytes(dir.file(c.name))).tracks.size(), 1u);
        }
    }
}

// A side whose bytes or cells cannot be held is refused before any file
// is made, naming the side.
TEST(SaveUdi, RefusesSidesTooLongForARecord)
{
    DiskRecipe disk;
    disk.flux = fluxOptions(1);
    TempDir dir;
    writeKvtFile(dir.file("disk.kvt"), diskSides({{0, 0}, {0, 1}}, disk));

    RunResult run = runSpinripBinary({"-w", "1e-7", "-O", dir.file("a.udi"), dir.file("disk.kvt")});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> errors = lines(run.err);
    ASSERT_EQ(errors.size(), 1u) << run.err;
    EXPECT_EQ(errors[0].rfind("UDI: Track 0 side 0 decodes to ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(" bytes, more than a track record can hold."), std::string::npos) << errors[0];
    EXPECT_FALSE(fileExists(dir.file("a.udi")));

    run = runSpinripBinary({"-w", "1e-11", "-O", dir.file("b.udi"), dir.file("disk.kvt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines(run.err),
              std::vector<std::string>{"UDI: Track 0 side 0 needs too many bit cells at this bit window."});
    EXPECT_FALSE(fileExists(dir.file("b.udi")));
}

// A file that cannot be written completely is reported, not summarised,
// and a partly written regular file is removed; a device is left alone.
TEST(SaveUdi, FailedOutputIsReportedAndLeavesNoPartialFile)
{
    DiskRecipe disk;
    disk.flux = fluxOptions(1);
    disk.defects = {{SectorDefect::BadData, 0, 0, 2}};
    TempDir dir;
    writeKvtFile(dir.file("disk.kvt"), diskSides({{0, 0}}, disk));
    const std::string report = "TracksAnalyser: CRC error at track 0(0) side 0(0) sector 2";

    const std::string inMissingDir = dir.file("no/such/dir/disk.udi");
    RunResult run = runSpinripBinary({"-O", inMissingDir, dir.file("disk.kvt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{report, "UDI: Cannot create output file " + inMissingDir}));

    if (isCharacterDevice("/dev/full")) {
        run = runSpinripBinary({"-O", "/dev/full", dir.file("disk.kvt")});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines(run.err), (std::vector<std::string>{report, "UDI: Cannot write output file /dev/full"}));
        EXPECT_TRUE(isCharacterDevice("/dev/full"));
    }

    // A file size limit makes the write stop part way, as a full disk does.
    const std::string limited = dir.file("limited.udi");
    rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit small = {4096, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    run = runSpinripBinary({"-O", limited, dir.file("disk.kvt")});
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err), (std::vector<std::string>{report, "UDI: Cannot write output file " + limited +
                                                                    ": it exceeds the file size limit (ulimit -f)."}));
    EXPECT_FALSE(fileExists(limited));
}

}  // namespace
