#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/ConvOptions.h"
#include "loaders/ImgLoader.h"
#include "conversion/ImgSaver.h"

// What the command line chose: the options record, the loader and the
// saver, and the raw -T and -S values applied after all options are read.
struct CommandLine {
    ConvOptions options;
    std::unique_ptr<ImgLoader> loader;
    std::unique_ptr<ImgSaver> saver;
    std::string trackListText = "0-255";
    int sideChoice = 2;
};

// Reads the options and the input paths. Returns the exit status when the
// command line itself ends the run (-h, an error), nothing when the run
// goes on.
std::optional<int> parseCommandLine(int argc, char** argv, CommandLine& commandLine);

// The whole run: options, load, hooks, save; returns the exit status.
int runSpinrip(int argc, char** argv);
