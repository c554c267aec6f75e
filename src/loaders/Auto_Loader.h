#pragma once

#include <span>

#include "loaders/ImgLoader.h"

// Recognises a dump by its first bytes and hands it to the first format of
// the list whose detector claims it.
class Auto_Loader : public ImgLoader {
public:
    explicit Auto_Loader(std::span<const InputFormat> formats) : formats_(formats) {}

    bool readFile(const char* path, TrackTable& fileTracks) override;

private:
    std::span<const InputFormat> formats_;
};
