#pragma once

#include <memory>
#include <span>
#include <vector>

#include "loaders/ImgLoader.h"

// Recognises a dump by its first bytes and hands it to the first format of
// the list whose detector claims it; a file no detector claims goes to the
// first format that lists its extension (in any case).
class Auto_Loader : public ImgLoader {
public:
    explicit Auto_Loader(std::span<const InputFormat> formats) : formats_(formats) {}

    bool readFile(const char* path, TrackTable& fileTracks) override;
    void keepRevolutions(unsigned count) override;

private:
    // The reader made for each format, kept for the files that follow: a
    // reader may hold on to what it set up for the last one.
    ImgLoader& readerFor(std::size_t format);

    std::span<const InputFormat> formats_;
    std::vector<std::unique_ptr<ImgLoader>> readers_;
};
