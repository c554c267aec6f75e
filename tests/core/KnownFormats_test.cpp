#include "core/KnownFormats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string names(const FormatMatch& match)
{
    std::string text;
    for (const KnownFormat* format : match.formats) text += (text.empty() ? "" : ", ") + std::string(format->name);
    return text;
}

// The rules that bend a disk's geometry to a format's: the speed it was read
// at, the cylinders past the format's, a sector no read reached, a side or
// cylinders not captured.
TEST(KnownFormats, MatchesWhatDrivesAndDisksBend)
{
    struct Case {
        const char* name;
        DiskLayout disk;
        std::string formats;
        bool whole;
    };
    const TrackEncoding mfm = TrackEncoding::IbmMfm;
    const Case cases[] = {
        {"360K read at 300 rpm", {mfm, 40, 2, 9, 1, 512, 250, 300}, "PC 360K", true},
        {"360K read at 360 rpm", {mfm, 40, 2, 9, 1, 512, 300, 360}, "PC 360K", true},
        {"360K read too fast for its speed", {mfm, 40, 2, 9, 1, 512, 300, 300}, "", false},
        {"1.2M read at 300 rpm", {mfm, 80, 2, 15, 1, 512, 416.7, 300}, "PC 1.2M", true},
        {"rate and speed not known", {mfm, 80, 2, 18, 1, 512, 0, 0}, "PC 1.44M", true},
        {"three cylinders past the format", {mfm, 43, 1, 9, 0x41, 512, 250, 300}, "Amstrad CPC system", true},
        {"four cylinders past it", {mfm, 44, 1, 9, 0x41, 512, 250, 300}, "", false},
        {"last sector never read", {mfm, 80, 2, 17, 1, 512, 500, 300}, "PC 1.44M", true},
        {"first sector never read", {mfm, 80, 2, 17, 2, 512, 500, 300}, "PC 1.44M", true},
        {"two sectors never read", {mfm, 80, 2, 16, 1, 512, 500, 300}, "", false},
        {"a run that is a format is not one short of another", {mfm, 40, 2, 8, 1, 512, 250, 300}, "PC 320K", true},
        {"one side of two", {mfm, 80, 1, 15, 1, 512, 500, 360}, "PC 1.2M", false},
        {"a few cylinders", {mfm, 4, 2, 16, 1, 256, 250, 300}, "TR-DOS, TR-DOS", false},
        {"Amiga sectors", {TrackEncoding::Amiga, 80, 2, 11, 0, 512, 250, 300}, "Amiga DD", true},
        {"IBM sectors of the Amiga's geometry", {mfm, 80, 2, 11, 0, 512, 250, 300}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FormatMatch match = matchFormats(c.disk);
        EXPECT_EQ(names(match), c.formats);
        EXPECT_EQ(match.whole, c.whole);
    }
}

}  // namespace
