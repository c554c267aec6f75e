#include "savers/DataRate.h"

#include <cmath>

namespace {

constexpr unsigned kDiskRates[] = {250, 300, 500, 1000};
// A measured window strays by a percent or two; the rates are 20% apart.
constexpr double kRateTolerance = 0.05;

}  // namespace

unsigned dataRateOfWindow(float bitWindow)
{
    if (!(bitWindow > 0)) return kDiskRates[0];
    const double rate = 1.0 / (2.0 * double(bitWindow)) / 1000.0;
    for (unsigned disk : kDiskRates)
        if (std::fabs(rate / disk - 1) <= kRateTolerance) return disk;
    if (rate < 1) return 1;
    if (rate > 65535) return 65535;
    return unsigned(std::lround(rate));
}
