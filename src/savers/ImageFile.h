#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Every writer's image goes to its file the one way: through a temporary
// file renamed into place, so that a failed write leaves what was there;
// a failure is one line, "FORMAT: ..." naming the file. False after it.
bool writeImageFile(std::string_view format, const std::string& name, std::span<const uint8_t> image);
