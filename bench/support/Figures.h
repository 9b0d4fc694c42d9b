#pragma once
// What every benchmark does with its timings: one side's figures, round by
// round, told as the median with the min-max around it.
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

class Figures {
public:
    void add(double value) { values_.push_back(value); }
    std::size_t size() const { return values_.size(); }
    double operator[](std::size_t round) const { return values_[round]; }

    // The middle value; of an even count, the mean of the two middle ones.
    // 0 when there is none.
    double median() const;
    double min() const;
    double max() const;

    // "median (min-max)", each with the given number of decimals.
    std::string text(int decimals = 2) const;

private:
    std::vector<double> values_;
};

// Each round's ratio of a to b, over the rounds both measured.
Figures roundRatios(const Figures& a, const Figures& b);

} // namespace bench
