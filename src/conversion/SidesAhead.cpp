#include "conversion/SidesAhead.h"

#include <utility>

#include "decoder/FluxConversion.h"

namespace {

// Enough sides to overlap the clocks' chains (two tracks of a double-sided
// disk), and few enough streams held at once that memory stays small: a
// side joins the group only while the group's streams, bounded from their
// samples, stay within the budget. A side past it goes on its own.
constexpr std::size_t kGroupSides = 4;
constexpr uint64_t kGroupBudgetBytes = uint64_t(4) << 20;

}  // namespace

SidesAhead::SidesAhead(std::vector<const FluxTrack*> sides, const SideSettings& settings)
    : sides_(std::move(sides)), settings_(settings)
{
}

void SidesAhead::prepareFrom(std::size_t i)
{
    prepared_.clear();
    first_ = i;
    std::vector<AdaptiveSide> conversions;
    std::vector<std::size_t> converted;  // indices into prepared_
    uint64_t bytes = 0;
    for (std::size_t k = i; k < sides_.size() && prepared_.size() < kGroupSides; ++k) {
        DecodedSide atWindow = sideAtWindow(*sides_[k], settings_);
        const std::optional<AdaptiveSide> first = firstAdaptiveConversion(*sides_[k], settings_, atWindow);
        // Without the adaptive clock there is nothing to convert ahead.
        if (!first) {
            prepared_.push_back({std::move(atWindow), {}});
            break;
        }
        const uint64_t bound = adaptiveStreamBound(*first);
        if (!prepared_.empty() && bytes + bound > kGroupBudgetBytes) break;
        bytes += bound;
        prepared_.push_back({std::move(atWindow), AheadStream{*first, std::nullopt}});
        conversions.push_back(*first);
        converted.push_back(prepared_.size() - 1);
    }
    // A single side gains nothing from going ahead; its decode converts it.
    if (conversions.size() < 2) return;
    std::vector<std::optional<CellStream>> streams = convertAdaptiveSides(conversions);
    for (std::size_t k = 0; k < converted.size(); ++k) prepared_[converted[k]].ahead.stream = std::move(streams[k]);
}

DecodedSide SidesAhead::take(std::size_t i, AheadStream& ahead)
{
    if (i < first_ || i >= first_ + prepared_.size()) prepareFrom(i);
    Prepared& side = prepared_[i - first_];
    ahead = std::move(side.ahead);
    side.ahead.stream.reset();
    return std::move(side.atWindow);
}
