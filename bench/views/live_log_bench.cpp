// The live log view while a build talks: 200,000 lines arriving in batches of 100, drawn by the
// offscreen view. Each batch must cost about the same at the end as at the start: the view adds
// the new text only, however long the log has grown.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include <string>
#include <vector>

#include "Orvane/core/run/BuildLog.hpp"
#include "Orvane/views/main/SelectableLogView.hpp"
#include "bench/OffscreenApplication.hpp"

namespace {

void LiveLogTwoHundredThousandLines(benchmark::State& state) {
    offscreenApplication();
    constexpr int batches = 2000, perBatch = 100, sample = 20;
    double first = 0, last = 0, total = 0;
    for (auto _ : state) {
        Orvane::BuildLog log;
        Orvane::SelectableLogView view(log);
        view.resize(520, 700);
        view.show();
        std::vector<double> costs;
        costs.reserve(batches);
        QElapsedTimer all;
        all.start();
        for (int b = 0; b < batches; ++b) {
            std::vector<std::string> lines;
            lines.reserve(perBatch);
            for (int i = 0; i < perBatch; ++i)
                lines.push_back("==> [native-engine] stage: copying Work/Projects/file-" +
                                std::to_string(b * perBatch + i) + ".info (4096 bytes)");
            QElapsedTimer timer;
            timer.start();
            log.append(lines); // the view follows the log's signal at once
            QApplication::processEvents();
            costs.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double seconds = all.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        total += seconds;
        for (int i = 0; i < sample; ++i) {
            first += costs[size_t(i)] / sample;
            last += costs[costs.size() - 1 - size_t(i)] / sample;
        }
    }
    state.SetItemsProcessed(state.iterations() * batches * perBatch);
    state.counters["first_batch_ms"] = benchmark::Counter(first, benchmark::Counter::kAvgIterations);
    state.counters["last_batch_ms"] = benchmark::Counter(last, benchmark::Counter::kAvgIterations);
    state.counters["last_over_first"] = last / first;
}

} // namespace

BENCHMARK(LiveLogTwoHundredThousandLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
