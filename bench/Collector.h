#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// The console report, plus each benchmark's time per unit (frame, block) that one iteration
// processes, for a summary table. Benchmarks report in nanoseconds. With repetitions the table
// keeps each benchmark's fastest: on a shared machine, other work only ever adds time.
class Collector : public benchmark::ConsoleReporter
{
public:
    explicit Collector (double unitsPerIteration) : units (unitsPerIteration) {}

    std::map<std::string, double> nsPerUnit;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && ! run.error_occurred)
            {
                const double ns = run.GetAdjustedRealTime() / units;
                const auto [at, first] = nsPerUnit.try_emplace (run.benchmark_name(), ns);
                if (! first)
                    at->second = std::min (at->second, ns);
            }
    }

private:
    double units;
};
