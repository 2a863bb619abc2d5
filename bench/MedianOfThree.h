#pragma once
// The figures a benchmark prints are medians of three repetitions unless the command line
// names another count: a single run's mean is at the mercy of one slow iteration on a busy
// machine. Call before benchmark::Initialize; argc and argv then include the default.
#include <cstring>
#include <vector>

inline void UseMedianOfThree(int& argc, char**& argv) {
    static char repetitions[] = "--benchmark_repetitions=3";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    static std::vector<char*> arguments;
    arguments.assign(argv, argv + argc);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) return;
    arguments.push_back(repetitions);
    arguments.push_back(aggregatesOnly);
    arguments.push_back(nullptr);
    argc = int(arguments.size()) - 1;
    argv = arguments.data();
}
