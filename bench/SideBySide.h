#pragma once
// Times two sides of a comparison in alternating batches inside one benchmark, so that
// both meet the same machine. Two benchmarks run seconds apart on a shared machine
// measure its drift (another guest on the core, a slower phase of the host) as much as
// the code: this one's ratio does not. Each side's time per operation and their ratio
// become the benchmark's counters; with repetitions their medians are printed as well.
#include <benchmark/benchmark.h>

#include <chrono>

template <typename Ours, typename Peer>
void runSideBySide(benchmark::State& state, int batch, Ours ours, Peer peer) {
    using Clock = std::chrono::steady_clock;
    auto timeBatch = [batch](auto& side) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i) side();
        return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    };
    // One untimed round first: neither side pays alone for a cold heap or cold caches.
    ours();
    peer();
    double oursTime = 0, peerTime = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        // Each side goes first every other time: neither always finds the caches the other left.
        if (oursFirst) {
            oursTime += timeBatch(ours);
            peerTime += timeBatch(peer);
        } else {
            peerTime += timeBatch(peer);
            oursTime += timeBatch(ours);
        }
        oursFirst = !oursFirst;
    }
    const double operations = double(state.iterations()) * batch;
    state.counters["ours_ns"] = oursTime / operations;
    state.counters["peer_ns"] = peerTime / operations;
    state.counters["ratio"] = peerTime > 0 ? oursTime / peerTime : 0;
}
