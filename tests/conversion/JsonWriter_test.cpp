// The report's JSON is written as it is made, and must read the same as the
// document scripts have always been given: layout, empty containers,
// numbers and text byte for byte.

#include "conversion/JsonWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StringSink : public ByteSink {
public:
    std::string text;

protected:
    bool writeBlock(const char* data, std::size_t size) override
    {
        text.append(data, size);
        return true;
    }
};

TEST(JsonWriter, LaysOutEveryKindOfValueAsTheReportAlwaysHad)
{
    StringSink sink;
    JsonWriter json(sink);
    json.beginObject();
    json.key("names").beginArray();
    json.value("a\"b\\c\n\x01");
    json.value(std::string_view("bad \xff byte"));
    json.endArray();
    json.key("empty").beginArray();
    json.endArray();
    json.key("none").beginObject();
    json.endObject();
    json.key("nested").beginArray();
    json.beginObject();
    json.member("n", -3);
    json.nullMember("gone");
    json.endObject();
    json.endArray();
    json.member("big", uint64_t(18446744073709551615u));
    json.member("window", 2e-06);
    json.member("rpm", 300.0);
    json.member("share", 0.1);
    json.member("huge", 1.5e20);
    json.member("ok", true);
    json.endObject();
    sink.put('\n');
    ASSERT_TRUE(sink.flush());
    EXPECT_EQ(sink.text, "{\n"
                         "  \"names\": [\n"
                         "    \"a\\\"b\\\\c\\n\\u0001\",\n"
                         "    \"bad \xef\xbf\xbd byte\"\n"
                         "  ],\n"
                         "  \"empty\": [],\n"
                         "  \"none\": {},\n"
                         "  \"nested\": [\n"
                         "    {\n"
                         "      \"n\": -3,\n"
                         "      \"gone\": null\n"
                         "    }\n"
                         "  ],\n"
                         "  \"big\": 18446744073709551615,\n"
                         "  \"window\": 2e-06,\n"
                         "  \"rpm\": 300.0,\n"
                         "  \"share\": 0.1,\n"
                         "  \"huge\": 1.5e+20,\n"
                         "  \"ok\": true\n"
                         "}\n");
}

}  // namespace
