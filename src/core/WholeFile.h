#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class WriteResult {
    Written,
    CannotCreate,  // nothing could be opened for writing; nothing was changed
    CannotWrite,   // a write, sync or the final rename failed; an earlier file is as it was
    TooLarge,      // the file size limit (ulimit -f) stopped the write; an earlier file is as it was
};

// The line that says why writing a file failed, for the writer to prefix:
// what is "output file" or "report file". Empty for Written.
std::string writeFailure(WriteResult result, const std::string& what, const std::string& name);

// Makes the bytes the whole content of the file. A regular file, or a name
// that does not exist yet, is replaced in one step: the bytes go to a
// temporary file beside it (".NAME.XXXXXX"), which takes the mode of the
// file it replaces and is renamed over it only once complete and synced.
// A failure, or SIGINT or SIGTERM on the way, leaves the earlier file as it
// was and removes the temporary file. A symbolic link stays a link, and the
// file it leads to is replaced. An existing file that is not a regular one
// (a device such as /dev/full, a FIFO) is opened and written in place.
WriteResult writeWholeFile(const std::string& name, const uint8_t* data, std::size_t size);

// Where a file's content goes piece by piece, so that it need never be held
// whole: pieces are gathered into blocks and each full block is written out.
// After a failed write the rest is dropped and failed() stays true.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    void put(std::string_view bytes);
    void put(char byte) { put(std::string_view(&byte, 1)); }
    // Writes out what is gathered; false when any write failed.
    bool flush();
    bool failed() const { return failed_; }

protected:
    virtual bool writeBlock(const char* data, std::size_t size) = 0;

private:
    std::vector<char> block_;
    bool failed_ = false;
};

// A sink into a stdio stream (standard output), flushed with it.
class StreamSink : public ByteSink {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}

protected:
    bool writeBlock(const char* data, std::size_t size) override;

private:
    std::FILE* stream_;
};

// The same as writeWholeFile for content that produce puts into the sink
// as it makes it: the temporary file is the only copy, and a failure,
// signal or the file size limit leaves the earlier file as it was.
WriteResult writeWholeFile(const std::string& name, const std::function<void(ByteSink&)>& produce);

// Whether name is the file, device or pipe the run's standard output goes
// to (-O /dev/stdout, or -O naming the file the output is redirected to):
// what else would go there must then go elsewhere. Asked before the file is
// written, since replacing a regular file gives the name a new file.
bool isStandardOutput(const std::string& name);
