#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The numeric options read their values as they always have (atoi and atof,
// then the option's own width), since scripts depend on that. Text that is
// not wholly what the option expects is still taken, and one warning line
// says how it was taken, so that a typing mistake never goes unseen.

// The integer that the whole of text spells (blanks before it and a sign
// allowed, as strtol reads them), if it spells one.
std::optional<long> wholeInteger(const std::string& text);

// -w: seconds, as a float.
float readBitWindow(const std::string& text);

// -r: the low 8 bits of the integer.
uint8_t readRevolution(const std::string& text);

// -f: Hz; the run takes the 32 bits as unsigned.
int32_t readSampleRate(const std::string& text);

// -T: warns about every item of the list that is not a track or a range of
// tracks; the list itself is applied once every option is read.
void checkTrackList(const std::string& text);
