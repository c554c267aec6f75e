#pragma once

#include "savers/ImgSaver.h"

// Chooses the writer by the output file's extension.
class Auto_Saver : public ImgSaver {
public:
    bool save(const ConvOptions& options, const TrackTable& table) override;
};
