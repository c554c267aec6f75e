#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "cli/Formats.h"
#include "loaders/HFE_Loader.h"
#include "loaders/KVT_Loader.h"
#include "loaders/KryoFlux_Loader.h"
#include "loaders/MFM_Loader.h"
#include "loaders/SCP_Loader.h"
#include "support/KvtWriter.h"
#include "support/RunBinary.h"
#include "support/TempDir.h"

namespace {

class InputDiscoveryTest : public testing::Test {
protected:
    void SetUp() override
    {
        good = dir.file("good.kvt");
        writeKvtFile(good, {KvtRecord{.revolutions = {{100, 150}}, .tail = {}}});
        junk = dir.file("junk.bin");
        writeFileBytes(junk, {'K', 'V', 'T'});
    }

    TempDir dir;
    std::string good;
    std::string junk;
};

struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

TEST_F(InputDiscoveryTest, PathsFilesAndLoaders)
{
    const std::string missing = dir.file("missing.kvt");
    const std::string empty = dir.file("empty");
    writeFileBytes(empty, {});
    const std::string emptyDir = dir.file("emptydir");
    ::mkdir(emptyDir.c_str(), 0755);
    ::mkdir((emptyDir + "/sub").c_str(), 0755);
    const std::string fifo = dir.file("fifo");
    ::mkfifo(fifo.c_str(), 0644);
    const std::string notFound = "Image loader: File/dir " + missing + " not found.\n";
    // Named as a stream, but bytes that hold no stream end.
    const std::string stream = dir.file("track00.0.raw");
    writeFileBytes(stream, {'K', 'V', 'T'});
    const Case cases[] = {
        {"missing path among good ones", {missing, good}, 0, notFound},
        {"only missing paths", {missing, missing}, 1, notFound + notFound + "Image loader: No input files found.\n"},
        {"directory holding only a subdirectory", {emptyDir}, 1, "Image loader: No input files found.\n"},
        {"a FIFO is named and skipped", {fifo, good}, 0,
         "Image loader: " + fifo + " is not a regular file or folder, skipped.\n"},
        {"short and empty files", {junk, empty}, 1,
         "Auto loader: Unknown file format " + junk + "\nAuto loader: Unknown file format " + empty +
             "\nImage loader: No tracks loaded.\n"},
        {"-i adf refuses each file of another size", {"-i", "adf", good, junk}, 1,
         "ADF: size " + std::to_string(std::filesystem::file_size(good)) +
             " is that of no disk (901120 or 1802240 bytes) in file " + good +
             "\nADF: size 3 is that of no disk (901120 or 1802240 bytes) in file " + junk +
             "\nImage loader: No tracks loaded.\n"},
        {"-i raw skips the probe", {"-i", "raw", good, stream}, 1,
         "KryoFlux: track and side not found in the name (trackNN.S.raw) of file " + good +
             "\nKryoFlux: stream end missing in file " + stream + "\nImage loader: No tracks loaded.\n"},
        {"-i mfm skips the probe", {"-i", "mfm", good}, 1,
         "MFM: signature not found in file " + good + "\nImage loader: No tracks loaded.\n"},
        {"-i hfe skips the probe", {"-i", "hfe", good}, 1,
         "HFE: signature not found in file " + good + "\nImage loader: No tracks loaded.\n"},
        {"-i kvt skips the probe", {"-i", "kvt", junk}, 1,
         "KVT: record truncated in file " + junk + "\nImage loader: No tracks loaded.\n"},
        {"-i kvt on an empty file", {"-i", "kvt", empty, good}, 0, "KVT: no records in file " + empty + "\n"},
        {"-i kvt reads a good dump", {"-i", "kvt", good}, 0, ""},
    };
    for (const Case& c : cases) {
        const RunResult result = runSpinripBinary(c.args);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
    }
}

TEST_F(InputDiscoveryTest, DirectoryEntriesKeepTheSeparatorAsFormed)
{
    // Only the junk file fails, and its path shows the doubled separator.
    const RunResult result = runSpinripBinary({dir.path() + "/"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Auto loader: Unknown file format " + dir.path() + "//junk.bin\n");
}

// Run as a user whom file modes bind (root reads any file), who reads the
// dump until its mode forbids it.
TEST_F(InputDiscoveryTest, UnreadableFileIsNamed)
{
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(good.c_str(), 0644);
    const std::optional<RunResult> readable = runSpinripBinaryUnprivileged({good});
    if (!readable) GTEST_SKIP() << "running as root, with no unprivileged user to run as";
    ASSERT_EQ(readable->status, 0) << readable->err;
    ::chmod(good.c_str(), 0);
    for (const char* format : {"", "kvt"}) {
        std::vector<std::string> args = {good};
        if (*format != 0) args.insert(args.begin(), {"-i", format});
        const RunResult result = runSpinripBinaryUnprivileged(args).value();
        EXPECT_EQ(result.status, 1) << format;
        EXPECT_EQ(result.err, "Image loader: Cannot read file " + good + "\nImage loader: No tracks loaded.\n")
            << format;
    }
}

// A directory handed straight to a loader stands for any path that exists
// but cannot be read, and works whatever rights the tests run with.
TEST_F(InputDiscoveryTest, EveryLoaderNamesAFileItCannotRead)
{
    const std::string directory = dir.file("track00.0.raw");
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    ConvOptions options;
    options.parseTrackSelection("0-255", 2);
    std::unique_ptr<ImgLoader> loaders[] = {
        std::make_unique<Auto_Loader>(inputFormats()), std::make_unique<KVT_Loader>(),
        std::make_unique<SCP_Loader>(),                std::make_unique<KryoFlux_Loader>(),
        std::make_unique<MFM_Loader>(),                std::make_unique<HFE_Loader>()};
    for (const auto& loader : loaders) {
        TrackTable table;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(loader->loadFile(directory.c_str(), options, table));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Image loader: Cannot read file " + directory + "\n");
        EXPECT_TRUE(table.empty());
    }
}

// Every dump is claimed by exactly the format it is, whatever order the
// list probes in; anything else by none.
TEST(InputFormatsTest, EachSignatureChoosesOneFormat)
{
    enum Claim { None, Kvt, Scp, KryoFlux, Mfm, Hfe };
    struct SignatureCase {
        std::array<uint8_t, kSignatureSize> bytes;
        Claim claim;
    };
    const SignatureCase cases[] = {
        {{'K', 'V', 'T', '0'}, Kvt},      {{'K', 'V', 'T', '1'}, None},      {{'S', 'C', 'P', 0}, Scp},
        {{'S', 'C', 'p', 0}, None},       {{0x0D, 0x01, 0, 0}, KryoFlux},    {{0x0D, 0x04, 0, 0}, KryoFlux},
        {{0x0D, 0x00, 0, 0}, None},       {{0x0D, 0x05, 0, 0}, None},        {{0x0D, 0x0D, 0, 0}, None},
        {{'H', 'X', 'C', 'M'}, Mfm},      {{'H', 'X', 'C', 'P'}, Hfe},       {{'H', 'X', 'C', 'H'}, Hfe},
        {{'H', 'X', 'C', 'Q'}, None},
    };
    for (const SignatureCase& c : cases) {
        std::vector<Claim> claims;
        for (const InputFormat& format : inputFormats()) {
            if (format.detect == nullptr || !format.detect(c.bytes)) continue;
            const std::unique_ptr<ImgLoader> loader = format.make();
            claims.push_back(dynamic_cast<KVT_Loader*>(loader.get())        ? Kvt
                             : dynamic_cast<SCP_Loader*>(loader.get())      ? Scp
                             : dynamic_cast<KryoFlux_Loader*>(loader.get()) ? KryoFlux
                             : dynamic_cast<MFM_Loader*>(loader.get())      ? Mfm
                             : dynamic_cast<HFE_Loader*>(loader.get())      ? Hfe
                                                                            : None);
        }
        const std::vector<Claim> expected = c.claim == None ? std::vector<Claim>{} : std::vector<Claim>{c.claim};
        EXPECT_EQ(claims, expected) << int(c.bytes[0]) << " " << int(c.bytes[1]);
    }
}

}  // namespace
