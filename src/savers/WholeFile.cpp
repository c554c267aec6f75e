#include "savers/WholeFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void removePartialFile(const std::string& name, const struct stat& written)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(name.c_str(), nullptr), &std::free);
    if (!real) return;
    struct stat now {};
    if (lstat(real.get(), &now) != 0 || !S_ISREG(now.st_mode)) return;
    if (now.st_dev != written.st_dev || now.st_ino != written.st_ino) return;
    unlink(real.get());
}

}  // namespace

WriteResult writeWholeFile(const std::string& name, const uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) return WriteResult::CannotCreate;
    struct stat written {};
    const bool regular = fstat(fileno(file), &written) == 0 && S_ISREG(written.st_mode);
    const bool wrote = std::fwrite(data, 1, size, file) == size;
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (wrote && flushed && closed) return WriteResult::Written;
    if (regular) removePartialFile(name, written);
    return WriteResult::CannotWrite;
}
