#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/ConvOptions.h"
#include "core/TrackTable.h"

class ImgLoader {
public:
    virtual ~ImgLoader() = default;

    // Expands the input paths, refuses an image or report that would land
    // on one of the files, and hands every file to loadFile; true when at
    // least one file contributed to the table.
    virtual bool load(const ConvOptions& options, TrackTable& table);

    virtual bool loadFile(const char* path, const ConvOptions& options, TrackTable& table) = 0;

    // Regular files as given, and the regular files of each directory one
    // level deep, in the order the listing returns them.
    std::vector<std::string> expandInputs(const std::vector<std::string>& inputFiles);
};
