#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "conversion/ImgSaver.h"
#include "loaders/Auto_Loader.h"

// The formats the program reads, in one list: the name -i takes and the
// detector that recognises a dump by its first bytes, in the order they are
// tried.
std::span<const InputFormat> inputFormats();

// The loader that -i names; nothing for an unknown name.
std::unique_ptr<ImgLoader> loaderForFormat(std::string_view format);

// The image formats the program writes, in one list: the name -o takes and
// the extensions of the output file names that choose the format.

// The writer that -o names; nothing for an unknown name.
std::unique_ptr<ImgSaver> writerForFormat(std::string_view format);

// What follows the last "." of a file name's last component, in lower case;
// empty when there is none.
std::string fileExtension(std::string_view fileName);

// The writer that the output file's extension names; UDI for any other.
std::unique_ptr<ImgSaver> writerForFileName(const std::string& outputFile);

// Whether the output file's extension is that of a disk image format the
// program does not write (and no writer takes).
bool namesUnwrittenFormat(const std::string& outputFile);

// For messages: the names -i and -o take, and the extensions that choose a
// writer, as "a, b or c".
std::string inputFormatNames();
std::string outputFormatNames();
std::string outputExtensions();

// Whether the output file's extension names an image format.
bool namesImageFormat(const std::string& outputFile);

// Chooses the writer by the output file's extension when the conversion
// begins, and hands every call on to it.
class Auto_Saver : public ImgSaver {
public:
    std::string name() const override { return chosen_->name(); }
    uint64_t maxTrackBytes() const override { return chosen_->maxTrackBytes(); }
    void prepare(const ConvOptions& options) override { chosen_ = writerForFileName(options.outputFile); }
    std::optional<DiskShape> begin(const ConvOptions& options, const TrackTable& table) override
    {
        prepare(options);
        return chosen_->begin(options, table);
    }
    void addSide(uint8_t track, uint8_t side, const DecodedSide& decoded) override
    {
        chosen_->addSide(track, side, decoded);
    }
    void addAbsentSide(uint8_t track, uint8_t side) override { chosen_->addAbsentSide(track, side); }
    void surveyed(const DiskSurvey& survey) override { chosen_->surveyed(survey); }
    std::optional<std::string> finish(const std::string& outputFile) override { return chosen_->finish(outputFile); }
    bool wantsWeakCopies() const override { return chosen_ && chosen_->wantsWeakCopies(); }
    EncodingSet encodings() const override { return chosen_ ? chosen_->encodings() : ImgSaver::encodings(); }
    bool keepsTrackBytes() const override { return chosen_ && chosen_->keepsTrackBytes(); }
    bool wantsCells() const override { return chosen_ && chosen_->wantsCells(); }
    bool wantsEveryRevolution() const override { return chosen_ && chosen_->wantsEveryRevolution(); }
    std::vector<PatchedSector> patchedSectors() const override { return chosen_->patchedSectors(); }

private:
    std::unique_ptr<ImgSaver> chosen_;
};
