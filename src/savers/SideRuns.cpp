#include "savers/SideRuns.h"

namespace {

bool sameText(const SideLineText* a, const SideLineText* b)
{
    return a != nullptr && b != nullptr && a->one == b->one;
}

}  // namespace

std::vector<std::string> sideRunLines(std::string_view format, std::span<const SideNote> notes)
{
    std::vector<std::string> lines(notes.size());
    for (uint8_t side = 0; side < 2; ++side) {
        // The run being grown on this side: where its line goes, its last
        // track.
        std::size_t start = 0;
        unsigned first = 0, last = 0;
        const SideLineText* text = nullptr;
        const auto close = [&] {
            if (text == nullptr) return;
            const std::string sideText = " side " + std::to_string(side) + " ";
            lines[start] = std::string(format) + ": " +
                           (first == last ? "Track " + std::to_string(first) + sideText + std::string(text->one)
                                          : "Tracks " + std::to_string(first) + "-" + std::to_string(last) +
                                                sideText + std::string(text->many));
            text = nullptr;
        };
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const SideNote& note = notes[i];
            if (note.side != side) continue;
            if (sameText(text, note.text) && note.track == last + 1) {
                last = note.track;
                continue;
            }
            close();
            if (note.text == nullptr) continue;
            start = i;
            first = last = note.track;
            text = note.text;
        }
        close();
    }
    return lines;
}

std::vector<std::string> absentSideLines(std::string_view format, const TrackTable& table, const DiskShape& shape)
{
    static constexpr SideLineText kAbsentEmpty{"absent, written empty.", "absent, written empty."};
    std::vector<SideNote> notes;
    for (int track = 0; track <= shape.lastTrack; ++track)
        for (int side = 0; side < (shape.doubleSided ? 2 : 1); ++side)
            notes.push_back({uint8_t(track), uint8_t(side), table.holds(track, side) ? nullptr : &kAbsentEmpty});
    return sideRunLines(format, notes);
}
