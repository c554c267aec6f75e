#include "loaders/KVT_Loader.h"

#include <gtest/gtest.h>

#include "support/KvtWriter.h"
#include "support/TempDir.h"

namespace {

class KvtLoaderTest : public testing::Test {
protected:
    static ConvOptions selectAll()
    {
        ConvOptions options;
        options.parseTrackSelection("0-255", 2);
        return options;
    }

    // Loads one file into the table; returns loadFile's result and keeps
    // what it printed.
    bool load(const std::vector<uint8_t>& bytes, const ConvOptions& options)
    {
        writeFileBytes(path, bytes);
        testing::internal::CaptureStderr();
        const bool result = KVT_Loader().loadFile(path.c_str(), options, table);
        err = testing::internal::GetCapturedStderr();
        return result;
    }

    // Parses the same bytes from memory into a table of their own, which
    // must agree with reading them from the file.
    bool parse(const std::vector<uint8_t>& bytes)
    {
        parsed = TrackTable();
        testing::internal::CaptureStderr();
        const bool result = parseKvtDump(bytes, path.c_str(), parsed);
        parseErr = testing::internal::GetCapturedStderr();
        return result;
    }

    TempDir dir;
    std::string path = dir.file("dump.kvt");
    TrackTable table;
    std::string err;
    TrackTable parsed;
    std::string parseErr;
};

std::vector<uint8_t> recordBytes(uint8_t track, uint8_t side, uint8_t fill, uint32_t rate = 12'000'000)
{
    return kvtRecordBytes(KvtRecord{.sampleRate = rate, .track = track, .side = side,
                                    .revolutions = {std::vector<uint8_t>(5, fill)}, .tail = {fill}});
}

TEST_F(KvtLoaderTest, ReadsCountsSamplesAndTail)
{
    std::vector<uint8_t> samples(2039);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 7);
    std::vector<uint8_t> bytes = kvtHeaderBytes(1'000'000, 7, 1, {1000, 1002}, 37);
    appendBytes(bytes, samples);
    ASSERT_EQ(bytes.size(), 2062u);

    ASSERT_TRUE(load(bytes, selectAll()));
    const FluxTrack* track = table.find(7, 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->sampleRate, 1'000'000u);
    EXPECT_EQ(track->revolutionSamples, (std::vector<uint32_t>{1000, 1002}));
    EXPECT_EQ(track->tailSamples, 37u);
    EXPECT_EQ(track->samples, samples);
    EXPECT_EQ(err, "");

    ASSERT_TRUE(parse(bytes));
    const FluxTrack* fromMemory = parsed.find(7, 1);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(fromMemory->sampleRate, track->sampleRate);
    EXPECT_EQ(fromMemory->revolutionSamples, track->revolutionSamples);
    EXPECT_EQ(fromMemory->tailSamples, track->tailSamples);
    EXPECT_EQ(fromMemory->samples, samples);
    EXPECT_EQ(parseErr, "");
}

TEST_F(KvtLoaderTest, EmptyRecordLoads)
{
    ASSERT_TRUE(load(kvtHeaderBytes(0, 0, 0, {}, 0), selectAll()));
    ASSERT_NE(table.find(0, 0), nullptr);
    EXPECT_TRUE(table.find(0, 0)->samples.empty());
    EXPECT_EQ(table.find(0, 0)->sampleRate, 0u);
}

struct FailureCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string err;
};

TEST_F(KvtLoaderTest, BadFilesLeaveTheTableUntouched)
{
    const std::vector<uint8_t> good = recordBytes(3, 0, 100);
    auto after = [&](const std::vector<uint8_t>& tail) {
        std::vector<uint8_t> bytes = good;
        appendBytes(bytes, tail);
        return bytes;
    };
    std::vector<uint8_t> truncated = kvtHeaderBytes(1, 4, 0, {1000}, 0);
    truncated.resize(truncated.size() + 999);
    std::vector<uint8_t> fourGiB = kvtHeaderBytes(1, 0, 0, {}, 0xFFFFFFF0u);
    fourGiB.resize(20);
    const std::string truncatedLine = "KVT: record truncated in file " + path + "\n";
    const FailureCase cases[] = {
        {"empty file", {}, "KVT: no records in file " + path + "\n"},
        {"only stray bytes", {0xEE, 0xEE, 0xEE}, "KVT: no records in file " + path + "\n"},
        {"shorter than a header", {'K', 'V', 'T', '0', 1, 2, 3}, truncatedLine},
        {"second record cut inside its header", after({'K', 'V', 'T', '0', 1}), truncatedLine},
        {"bad signature after a good record", after({'K', 'V', 'T', '1', 0, 0, 0, 0, 0, 0, 0}),
         "KVT: signature not found in file " + path + "\n"},
        {"side 2", after(recordBytes(4, 2, 100)), "KVT: side is greater than 2 in file " + path + "\n"},
        {"file ends inside the counts", after({'K', 'V', 'T', '0', 0, 0, 0, 0, 1, 0, 2, 1, 0}), truncatedLine},
        {"file ends inside the samples", after(truncated), truncatedLine},
        {"4 GiB promised by a 20-byte file", fourGiB, truncatedLine},
        {"counts overflow 32 bits", kvtHeaderBytes(1, 0, 0, {0xFFFFFFFFu, 2}, 0),
         "KVT: sample counts exceed 32 bits in file " + path + "\n"},
    };
    for (const FailureCase& c : cases) {
        table = TrackTable();
        table.slots[TrackTable::index(3, 0)] = std::make_unique<FluxTrack>();
        FluxTrack* const before = table.slots[TrackTable::index(3, 0)].get();
        EXPECT_FALSE(load(c.bytes, selectAll())) << c.name;
        EXPECT_EQ(err, c.err) << c.name;
        EXPECT_EQ(table.find(3, 0), before) << c.name;
        table.slots[TrackTable::index(3, 0)].reset();
        EXPECT_TRUE(table.empty()) << c.name;

        EXPECT_FALSE(parse(c.bytes)) << c.name;
        EXPECT_EQ(parseErr, c.err) << c.name;
    }
}

TEST_F(KvtLoaderTest, StrayBytesAfterTheLastRecordAreIgnored)
{
    std::vector<uint8_t> bytes = recordBytes(9, 0, 100);
    appendBytes(bytes, std::vector<uint8_t>(10, 0xEE));
    EXPECT_TRUE(load(bytes, selectAll()));
    EXPECT_NE(table.find(9, 0), nullptr);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(parse(bytes));
    EXPECT_NE(parsed.find(9, 0), nullptr);
}

TEST_F(KvtLoaderTest, LaterRecordsWinAndSelectionAppliesAtTheMerge)
{
    std::vector<uint8_t> bytes = recordBytes(5, 0, 100);
    appendBytes(bytes, recordBytes(5, 0, 200));
    appendBytes(bytes, recordBytes(6, 1, 100));
    ConvOptions options;
    options.parseTrackSelection("5", 0);
    ASSERT_TRUE(load(bytes, options));
    ASSERT_NE(table.find(5, 0), nullptr);
    EXPECT_EQ(table.find(5, 0)->samples.front(), 200);
    EXPECT_EQ(table.find(6, 1), nullptr);

    // A second file replaces the selected side; one with nothing selected
    // still counts as loaded and changes nothing.
    ASSERT_TRUE(load(recordBytes(5, 0, 50), options));
    EXPECT_EQ(table.find(5, 0)->samples.front(), 50);
    ASSERT_TRUE(load(recordBytes(6, 1, 50), options));
    EXPECT_EQ(table.find(6, 1), nullptr);
    EXPECT_EQ(table.find(5, 0)->samples.front(), 50);
}

TEST_F(KvtLoaderTest, ForcedRateOverridesTheHeaderAsUnsigned)
{
    ConvOptions options = selectAll();
    for (auto [forced, expected] : {std::pair{2'000'000, 2'000'000u}, {-1, 4294967295u}, {0, 12'000'000u}}) {
        options.forcedSampleRate = forced;
        ASSERT_TRUE(load(recordBytes(1, 0, 100), options));
        EXPECT_EQ(table.find(1, 0)->sampleRate, expected);
    }
}

}  // namespace
