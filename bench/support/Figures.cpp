/*
 * Summarises a series of round figures as its median, smallest and largest value, as "median
 * (min-max)" text, and as round-by-round ratios of two series; an empty series gives 0.
 */
#include "support/Figures.h"

#include <algorithm>
#include <cstdio>

namespace bench {

double Figures::median() const
{
    if (values_.empty())
        return 0;
    std::vector<double> v = values_;
    const std::size_t n = v.size();
    // nth_element leaves the upper middle at n/2 with all smaller values before it, so for even n
    // the lower middle is the largest of those: {4,1,3,2} gives 3 and 2, median 2.5.
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2), v.end());
    const double upper = v[n / 2];
    if (n % 2)
        return upper;
    const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n / 2));
    return (lower + upper) / 2;
}

double Figures::min() const
{
    return values_.empty() ? 0 : *std::min_element(values_.begin(), values_.end());
}

double Figures::max() const
{
    return values_.empty() ? 0 : *std::max_element(values_.begin(), values_.end());
}

std::string Figures::text(int decimals) const
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%.*f (%.*f-%.*f)", decimals, median(), decimals, min(), decimals, max());
    return buffer;
}

Figures roundRatios(const Figures& a, const Figures& b)
{
    Figures ratios;
    // Round i of one series pairs with round i of the other; extra rounds of the longer series are
    // dropped.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        ratios.add(a[i] / b[i]);
    return ratios;
}

} // namespace bench
