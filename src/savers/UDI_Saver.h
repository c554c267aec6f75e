#pragma once

#include <cstdint>
#include <vector>

#include "analysis/TracksAnalyser.h"
#include "savers/ImgSaver.h"
#include "savers/SideDecoding.h"
#include "savers/UdiImage.h"

class ConversionReport;

// Writes the disk as a UDI image: header, one record per track side (MFM
// bytes + sync bitmap), CRC-32; the file is written in one piece or not at
// all.
class UDI_Saver : public ImgSaver {
public:
    bool save(const ConvOptions& options, const TrackTable& table) override;

    enum class TrackResult {
        Appended,      // one record added and the side analysed
        NoRevolution,  // the side lacks the requested revolution; nothing added
        Refused,       // the side cannot be stored; the reason has been printed
    };

    // Decodes one revolution of a track side (slot track * 2 + side must
    // hold a FluxTrack), appends its record to image and has the analyser,
    // if any, report on the side's fields.
    TrackResult appendTrack(const TrackTable& table, uint8_t track, uint8_t side, uint8_t revolution, float bitWindow,
                            UdiImageBuilder& image, TracksAnalyser* analyser);

    // The same for any way of decoding the side: the analyser also reports
    // the sectors mended from other revolutions, and the report, if any,
    // records the side.
    TrackResult appendSide(const TrackTable& table, uint8_t track, uint8_t side, const SideSettings& settings,
                           UdiImageBuilder& image, TracksAnalyser* analyser,
                           ConversionReport* report);
};
