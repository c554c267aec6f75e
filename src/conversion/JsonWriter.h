#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/WholeFile.h"

// JSON written into a sink as it is made, so that a document of any size
// never has to be held: two spaces a level, one member or element a line,
// `"key": value`, empty objects and arrays as {} and []. Numbers and text
// are written as the report has always written them (a double in its
// shortest form that reads back the same, with ".0" when whole; bytes of
// a text that are not UTF-8 replaced rather than refused).
class JsonWriter {
public:
    explicit JsonWriter(ByteSink& sink) : sink_(sink) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next value is this member's (keys here are plain ASCII names).
    JsonWriter& key(std::string_view name);

    void value(uint64_t number);
    void value(int64_t number);
    void value(unsigned number) { value(uint64_t(number)); }
    void value(int number) { value(int64_t(number)); }
    void value(double number);
    void value(bool flag);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void null();

    template <typename T>
    void member(std::string_view name, const T& item)
    {
        key(name).value(item);
    }
    void nullMember(std::string_view name) { key(name).null(); }

private:
    void beforeValue();
    void newLine();
    void begin(char bracket, bool array);
    void end(char bracket);

    struct Level {
        bool array = false;
        unsigned count = 0;
    };
    ByteSink& sink_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};
