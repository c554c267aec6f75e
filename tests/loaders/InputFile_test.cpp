#include "loaders/InputFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "loaders/ByteSource.h"
#include "loaders/FileContent.h"
#include "support/TempDir.h"

namespace {

const std::vector<uint8_t> kBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// A pipe holding kBytes whose writer has gone: reads end where the bytes do.
int drainedPipe()
{
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const bool written = ::write(ends[1], kBytes.data(), kBytes.size()) == ssize_t(kBytes.size());
    ::close(ends[1]);
    if (!written) {
        ::close(ends[0]);
        return -1;
    }
    return ends[0];
}

TEST(ReadFully, TellsAnEarlyEndFromAFailure)
{
    uint8_t buffer[20] = {};
    for (auto [asked, expected] : {std::pair{kBytes.size(), ReadResult::Complete}, {20, ReadResult::EndedEarly}}) {
        const int descriptor = drainedPipe();
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(readFully(descriptor, buffer, asked), expected) << asked;
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + kBytes.size()), kBytes) << asked;
        ::close(descriptor);
    }

    TempDir dir;
    const int directory = ::open(dir.path().c_str(), O_RDONLY);
    ASSERT_GE(directory, 0);
    EXPECT_EQ(readFully(directory, buffer, 1), ReadResult::Failed);
    ::close(directory);
}

class InputFileTest : public testing::Test {
protected:
    void SetUp() override { writeFileBytes(path, kBytes); }

    TempDir dir;
    std::string path = dir.file("dump.kvt");
};

TEST_F(InputFileTest, FileCutShortWhileOpenIsNamed)
{
    // Read in order, and a stretch at a time as an SCP image is.
    std::optional<InputFile> file = InputFile::open(path.c_str());
    ASSERT_TRUE(file);
    FileBytes stretches(*file, path.c_str());
    ASSERT_EQ(::truncate(path.c_str(), 4), 0);
    uint8_t buffer[10];
    testing::internal::CaptureStderr();
    EXPECT_TRUE(file->read(buffer, 2));
    EXPECT_FALSE(file->read(buffer, 8));
    EXPECT_EQ(stretches.at(2, 6), nullptr);
    const std::string line = "Image loader: File " + path + " changed while it was read\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
}

TEST_F(InputFileTest, FileThatGrowsIsReadToItsSizeWhenOpened)
{
    std::optional<InputFile> file = InputFile::open(path.c_str());
    ASSERT_TRUE(file);
    std::vector<uint8_t> longer = kBytes;
    longer.resize(100, 0xEE);
    writeFileBytes(path, longer);
    std::vector<uint8_t> buffer(kBytes.size());
    EXPECT_TRUE(file->read(buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, kBytes);
    EXPECT_EQ(file->remaining(), 0u);
}

TEST_F(InputFileTest, PathsThatAreNoReadableFileAreNamed)
{
    const std::string missing = dir.file("missing");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& where : {missing, dir.path(), fifo}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(InputFile::open(where.c_str())) << where;
        EXPECT_FALSE(FileContent::open(where.c_str())) << where;
        const std::string line = "Image loader: Cannot read file " + where + "\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line) << where;
    }
}

}  // namespace
