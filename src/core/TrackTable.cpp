#include "core/TrackTable.h"

#include <algorithm>

bool TrackTable::empty() const
{
    return std::none_of(slots.begin(), slots.end(), [](const auto& slot) { return slot != nullptr; });
}
