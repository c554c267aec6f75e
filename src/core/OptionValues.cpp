#include "core/OptionValues.h"

#include <charconv>
#include <climits>
#include <cstdlib>

#include "core/ConvOptions.h"
#include "core/Messages.h"

namespace {

// An empty value would vanish from the line, so it is shown as typed.
std::string shown(const std::string& text) { return text.empty() ? "\"\"" : text; }

void warnTaken(char option, const std::string& text, const char* expected, const std::string& taken)
{
    printError(std::string("Option -") + option + " value " + shown(text) + " is not " + expected + ", taken as " +
               taken + ".");
}

bool isWholeNumber(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    std::strtod(begin, &end);
    return end != begin && *end == '\0';
}

// The shortest text that reads back as the same float, as the run uses it.
std::string shortest(float value)
{
    char text[32];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string tracksTaken(const TrackListItem& item)
{
    if (item.first > item.last) return "none";
    if (item.first == item.last) return std::to_string(item.first);
    return std::to_string(item.first) + "-" + std::to_string(item.last);
}

}  // namespace

std::optional<long> wholeInteger(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\0') return std::nullopt;
    return value;
}

float readBitWindow(const std::string& text)
{
    const float window = static_cast<float>(std::atof(text.c_str()));
    if (!isWholeNumber(text)) warnTaken('w', text, "a number", shortest(window));
    return window;
}

uint8_t readRevolution(const std::string& text)
{
    const uint8_t revolution = static_cast<uint8_t>(std::atoi(text.c_str()));
    const std::optional<long> value = wholeInteger(text);
    // The low 8 bits are what the option has always kept; 256 reads as
    // revolution 0 (all), which must not happen unseen.
    if (!value)
        warnTaken('r', text, "a number", std::to_string(revolution));
    else if (*value < 0 || *value > UINT8_MAX)
        warnTaken('r', text, "a revolution 0-255", std::to_string(revolution));
    return revolution;
}

int32_t readSampleRate(const std::string& text)
{
    const int32_t rate = std::atoi(text.c_str());
    const std::optional<long> value = wholeInteger(text);
    if (!value || *value < 0 || *value > INT32_MAX)
        warnTaken('f', text, "a sample rate", std::to_string(static_cast<uint32_t>(rate)));
    return rate;
}

void checkTrackList(const std::string& text)
{
    if (text.empty()) warnTaken('T', text, "a track list", "none");
    for (const TrackListItem& item : trackListItems(text)) {
        if (!item.wellFormed) warnTaken('T', item.text, "a track list", tracksTaken(item));
    }
}
