#pragma once
// A console reporter that keeps each benchmark's time per iteration and counters (the
// medians when run with repetitions), prints the time ratio of pairs named alike
// (BM_<case>_<ours>/<arg> against BM_<case>_<peer>/<arg>) and any one counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians.count(run.run_name.str()))) {
                times[run.run_name.str()] = run.GetAdjustedRealTime();
                counters[run.run_name.str()] = run.counters;
            }
            if (median) medians.insert(run.run_name.str());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printPairRatios(const char* title, const std::string& ours, const std::string& peer) const {
        std::printf("\n%s (time ratio, lower is faster):\n", title);
        for (const auto& [name, time] : times) {
            const size_t mark = name.find("_" + ours);
            if (mark == std::string::npos) continue;
            const std::string peerName = name.substr(0, mark) + "_" + peer + name.substr(mark + 1 + ours.size());
            if (auto it = times.find(peerName); it != times.end()) {
                std::printf("  %-40s %.2f\n", name.substr(3).c_str(), time / it->second);
            }
        }
    }

    // One counter of every benchmark that has it (the median when run with repetitions),
    // or of those whose names hold `only`.
    void printCounter(const char* title, const std::string& counter, const std::string& only = "") const {
        std::printf("\n%s:\n", title);
        for (const auto& [name, values] : counters)
            if (auto it = values.find(counter); it != values.end() && name.find(only) != std::string::npos)
                std::printf("  %-40s %.2f\n", name.substr(3).c_str(), double(it->second));
    }

    // The times of `function`/<size> (in milliseconds) and the growth from each size to the next.
    void printGrowth(const char* title, const std::string& function, const std::vector<int>& sizes) const {
        std::printf("  %-24s", title);
        for (size_t i = 0; i < sizes.size(); ++i) {
            const double time = timeOf(function + "/" + std::to_string(sizes[i]));
            std::printf(" %d: %.1f ms", sizes[i], time);
            if (i == 0) continue;
            const double before = timeOf(function + "/" + std::to_string(sizes[i - 1]));
            std::printf(" (%.1fx)", before > 0 ? time / before : 0);
        }
        std::printf("\n");
    }

    // The time of the benchmark whose name is `function` with any arguments after it; 0 when none ran.
    double timeOf(const std::string& function) const {
        for (const auto& [name, time] : times)
            if (name == function || name.rfind(function + "/", 0) == 0) return time;
        return 0;
    }

    std::map<std::string, double> times;
    std::map<std::string, benchmark::UserCounters> counters;

private:
    std::set<std::string> medians;
};
