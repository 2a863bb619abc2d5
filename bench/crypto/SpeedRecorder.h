#pragma once
// A console reporter that also keeps each benchmark's bytes per second by name, so a
// program can print its comparisons with the peer after the runs.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class SpeedRecorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) m_speed[r.benchmark_name()] = r.counters.at("bytes_per_second");
    }
    bool has(const std::string& name) const { return m_speed.count(name) != 0; }
    double speed(const std::string& name) const { return m_speed.at(name); }

private:
    std::map<std::string, double> m_speed;
};
