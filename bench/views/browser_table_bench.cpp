// The file manager's entry table over a drawer of 5,000 entries: the time from the end of the
// pane's listing to the table drawn, beside the listing's own time (the aim: at most twice), and
// how many rows ask the icon store for their icon over one page of scrolling (only those on
// screen should).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <filesystem>
#include <fstream>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "bench/OffscreenApplication.hpp"

namespace fs = std::filesystem;

namespace {

// Stands in for the device layer the model is built with: the bench opens a plain host folder, so
// a raw open throws, and mounting and unmounting do nothing.
class NoDiskAccess : public Orvane::BrowserDeviceAccess {
public:
    std::unique_ptr<DiskKit::FileDescriptor> openRawDevice(const Orvane::Disk&, bool) override {
        throw Orvane::BrowserError::deviceAccessDenied();
    }
    void unmountDisk(const std::string&, bool) override {}
    void mountDisk(const std::string&) override {}
};

// Runs the event loop in slices of at most 5 ms until the flag set by a completion callback turns
// true. There is no timeout, so a callback that never comes hangs the bench.
template <typename Done> void spinUntil(const Done& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void FileManagerTableOf5000Entries(benchmark::State& state) {
    offscreenApplication();
    const fs::path folder = fs::temp_directory_path() / "orvane-table-bench";
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Every seventh name ends in .info (0, 7, ... 4998), which gives 715 of those and 4,285 .txt
    // files.
    for (int i = 0; i < 5000; ++i)
        std::ofstream(folder / ("entry " + std::to_string(i) + (i % 7 == 0 ? ".info" : ".txt"))) << i;
    Orvane::BuildActivityState activity;
    double listing = 0, drawing = 0, asked = 0;
    for (auto _ : state) {
        Orvane::DiskBrowserModel model(std::make_shared<NoDiskAccess>(), activity);
        Orvane::DiskBrowserPaneModel& pane = model.leftPane();
        bool opened = false;
        pane.open({Orvane::BrowserSourceDescriptor::HostFolder{folder}}, nullptr, true,
                  [&](std::exception_ptr) { opened = true; });
        spinUntil([&] { return opened; });
        // Declared after the model, so destroyed before it; the pane it refers to outlives it.
        Orvane::BrowserEntryTable table(pane, {});
        table.resize(900, 600);
        table.show();
        // Handles the events queued by show() before the timer starts, keeping them out of the
        // listing time.
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        bool listed = false;
        pane.reload([&](std::exception_ptr) { listed = true; });
        spinUntil([&] { return listed; });
        listing += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        // repaint() paints before it returns, where update() would only queue the work and leave
        // the timer little to measure.
        table.repaint();
        drawing += double(timer.nsecsElapsed()) / 1e6;
        table.verticalScrollBar()->setValue(table.verticalScrollBar()->pageStep());
        table.repaint();
        asked += double(table.entryModel().iconRequests());
        model.closeAllSources();
    }
    // The sums cover all rounds; kAvgIterations divides them by the iteration count.
    state.counters["listing_ms"] = benchmark::Counter(listing, benchmark::Counter::kAvgIterations);
    state.counters["drawing_ms"] = benchmark::Counter(drawing, benchmark::Counter::kAvgIterations);
    state.counters["rows_asking_icons"] = benchmark::Counter(asked, benchmark::Counter::kAvgIterations);
    fs::remove_all(folder);
}
// The benchmark's own time also includes opening the pane and building the table, so the counters
// carry the figures to compare.
BENCHMARK(FileManagerTableOf5000Entries)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
