#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// The console report, plus each benchmark's time per unit (frame, block) that one iteration
// processes, for a summary table. Benchmarks report in nanoseconds.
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
                nsPerUnit[run.benchmark_name()] = run.GetAdjustedRealTime() / units;
    }

private:
    double units;
};
