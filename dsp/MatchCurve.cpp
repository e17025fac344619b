#include "MatchCurve.h"

#include "LogSpectrum.h"

#include <algorithm>
#include <cmath>

namespace orveq
{
std::vector<double> smoothOctaves (const std::vector<double>& values, double octaves)
{
    const int n = (int) values.size();
    const int half = (int) std::lround (octaves * gridPointsPerOctave / 2.0);
    std::vector<double> prefix ((size_t) n + 1, 0.0), out ((size_t) n);
    for (int i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + values[(size_t) i];
    for (int i = 0; i < n; ++i)
    {
        const int from = std::max (0, i - half), to = std::min (n - 1, i + half);
        out[(size_t) i] = (prefix[(size_t) to + 1] - prefix[(size_t) from]) / (to - from + 1);
    }
    return out;
}

std::vector<double> curveOnGrid (const std::vector<std::pair<double, double>>& points)
{
    std::vector<double> out (gridSize, 0.0);
    if (points.empty())
        return out;
    size_t k = 0;
    for (int g = 0; g < gridSize; ++g)
    {
        const double f = gridFreq (g);
        while (k + 1 < points.size() && points[k + 1].first <= f)
            ++k;
        if (f <= points.front().first)
            out[(size_t) g] = points.front().second;
        else if (k + 1 >= points.size())
            out[(size_t) g] = points.back().second;
        else
        {
            const auto& [f0, d0] = points[k];
            const auto& [f1, d1] = points[k + 1];
            out[(size_t) g] = d0 + (d1 - d0) * std::log (f / f0) / std::log (f1 / f0);
        }
    }
    return out;
}

std::vector<double> referenced (const std::vector<double>& db, const std::vector<double>& weights, double low,
                                double high)
{
    double sum = 0.0, total = 0.0;
    for (size_t g = 0; g < db.size(); ++g)
        if (const double f = gridFreq ((int) g); f >= low && f <= high)
            sum += weights[g] * db[g], total += weights[g];
    const double mean = total > 0.0 ? sum / total : 0.0;
    std::vector<double> out (db);
    for (auto& v : out)
        v -= mean;
    return out;
}
} // namespace orveq
