// The build log under an engine that talks a lot: a million lines from four threads. Appending
// must never wait for the main thread, the main thread drains in batches, and the log file keeps
// pace.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Orvane/core/run/BuildLogModel.hpp"
#include "testing/TempFiles.hpp"

namespace {

// Qt allows one application object per process, so one made elsewhere in this program is used if
// it is there. The name and argument variables are static because QCoreApplication goes on
// referring to them for as long as it lives.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "orvane_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

void BuildLogMillionLinesFourThreads(benchmark::State& state) {
    application();
    constexpr int threads = 4, perThread = 250'000;
    double appendSeconds = 0, drains = 0, fileBytes = 0;
    for (auto _ : state) {
        OrvaneTesting::TempDir dir;
        Orvane::BuildLogModel model(dir / "Logs");
        int64_t handled = 0;
        // handled is a plain integer that the waiting loop below reads, so the model has to call
        // onLine on the main thread.
        model.onLine = [&](const std::string&) { ++handled; };
        int drained = 0;
        QObject::connect(&model, &Orvane::BuildLogModel::drained, [&] { ++drained; });
        model.reset();

        // Holds the full count before the first thread starts; counting up as they start could
        // show 0 too early.
        std::atomic<int> writing = threads;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::jthread> writers;
        std::atomic<int64_t> slowestAppendThreadNs = 0;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([&, t, log = model.appender()] {
                const auto begin = std::chrono::steady_clock::now();
                for (int i = 0; i < perThread; ++i)
                    log("==> [native-engine] worker " + std::to_string(t) + " copied file " +
                        std::to_string(i));
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - begin)
                                    .count();
                // Keeps the largest of the four times. A failed exchange reloads seen, so the loop
                // ends once this time is stored or one at least as large is there: with 500
                // stored, a thread that took 300 leaves it alone.
                int64_t seen = slowestAppendThreadNs.load();
                while (ns > seen && !slowestAppendThreadNs.compare_exchange_weak(seen, ns)) {
                }
                // Comes last, so that writing at 0 means every thread's time is in.
                --writing;
            });
        // The main thread only runs its event loop, as the window's would.
        while (writing > 0 || handled < int64_t(threads) * perThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Joins the threads, so no append can still be under way when the log is saved.
        writers.clear();
        model.save();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Covers appending, draining and saving; making the folder and the model is left out.
        state.SetIterationTime(seconds);
        appendSeconds += slowestAppendThreadNs.load() / 1e9;
        drains += drained;
        fileBytes += static_cast<double>(std::filesystem::file_size(*model.fileURL()));
    }
    state.SetItemsProcessed(state.iterations() * threads * perThread);
    state.counters["append_s"] = benchmark::Counter(appendSeconds, benchmark::Counter::kAvgIterations);
    state.counters["drains"] = benchmark::Counter(drains, benchmark::Counter::kAvgIterations);
    state.counters["file_MB"] = benchmark::Counter(fileBytes / 1e6, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BuildLogMillionLinesFourThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
