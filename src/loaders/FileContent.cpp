#include "loaders/FileContent.h"

#include <new>
#include <string>

#include "core/Messages.h"
#include "loaders/InputFile.h"

std::optional<FileContent> FileContent::open(const char* path)
{
    std::optional<InputFile> file = InputFile::open(path);
    if (!file) return std::nullopt;
    const std::size_t size = file->size();
    // Left uninitialised: every byte is read over at once, and clearing a
    // large image first would touch all its memory twice.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
    if (!data) {
        printError(std::string("Image loader: Not enough memory to read file ") + path);
        return std::nullopt;
    }
    if (!file->read(data.get(), size)) return std::nullopt;
    return FileContent(std::move(data), size);
}
