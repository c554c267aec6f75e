#include "conversion/JsonWriter.h"

#include <charconv>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

template <typename Integer>
std::string_view integerText(char (&buffer)[24], Integer number)
{
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    return std::string_view(buffer, std::size_t(end - buffer));
}

}  // namespace

void JsonWriter::newLine()
{
    sink_.put('\n');
    for (std::size_t level = 0; level < levels_.size(); ++level) sink_.put("  ");
}

void JsonWriter::beforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (level.count++ != 0) sink_.put(',');
    newLine();
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    Level& level = levels_.back();
    if (level.count++ != 0) sink_.put(',');
    newLine();
    sink_.put('"');
    sink_.put(name);
    sink_.put("\": ");
    afterKey_ = true;
    return *this;
}

void JsonWriter::begin(char bracket, bool array)
{
    beforeValue();
    sink_.put(bracket);
    levels_.push_back({array, 0});
}

void JsonWriter::end(char bracket)
{
    const bool empty = levels_.back().count == 0;
    levels_.pop_back();
    if (!empty) newLine();
    sink_.put(bracket);
}

void JsonWriter::beginObject() { begin('{', false); }
void JsonWriter::endObject() { end('}'); }
void JsonWriter::beginArray() { begin('[', true); }
void JsonWriter::endArray() { end(']'); }

void JsonWriter::value(uint64_t number)
{
    beforeValue();
    char buffer[24];
    sink_.put(integerText(buffer, number));
}

void JsonWriter::value(int64_t number)
{
    beforeValue();
    char buffer[24];
    sink_.put(integerText(buffer, number));
}

// Doubles and text are few (a handful a side, none a sector), so the
// library that always formatted them still does, one value at a time.
void JsonWriter::value(double number)
{
    beforeValue();
    sink_.put(Json(number).dump());
}

void JsonWriter::value(std::string_view text)
{
    beforeValue();
    sink_.put(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void JsonWriter::value(bool flag)
{
    beforeValue();
    sink_.put(flag ? std::string_view("true") : std::string_view("false"));
}

void JsonWriter::null()
{
    beforeValue();
    sink_.put("null");
}
