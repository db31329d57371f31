// The VNC window's screen while a 1920 × 1080 stream runs: per frame, the main thread swaps in the
// new frame (a QImage over the frame's own bytes) and paints it scaled, without smoothing, into
// the window's area. Its cost is set against one QPainter::drawImage of the same image at the
// same size: the window may add at most a fifth to it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <memory>
#include <vector>

#include "bench/OffscreenApplication.hpp"

#include "fleetkit/ui/qt/ImageOver.hpp"
#include "fleetkit/ui/qt/QtExecutor.hpp"
#include "fleetkit/ui/vnc/VncScreenArea.hpp"

namespace {

using namespace FleetKit;

// Frames that differ from each other, as a stream's would: a few bands move with every frame.
std::vector<SharedFrame> frames(int width, int height, int count) {
    std::vector<SharedFrame> out;
    for (int f = 0; f < count; ++f) {
        auto frame = std::make_shared<RFBFrame>();
        frame->width = width;
        frame->height = height;
        frame->rgba.resize(size_t(width) * size_t(height) * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = &frame->rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
                p[0] = uint8_t((x + f * 7) / 8);
                p[1] = uint8_t((y + f * 3) / 4);
                p[2] = uint8_t((x ^ y) + f);
                p[3] = 0;
            }
        out.push_back(std::move(frame));
    }
    return out;
}

void VncWindowPaints1920x1080(benchmark::State& state) {
    offscreenApplication();
    constexpr int width = 1920, height = 1080, count = 8, rounds = 25;
    const std::vector<SharedFrame> stream = frames(width, height, count);
    auto main = std::make_shared<QtExecutor>();
    auto session = RFBSession::make(main, std::make_shared<WorkerPool>(1), nullptr, nullptr, {});
    session->screenSize.set(ScreenSize{width, height});
    session->phase.set(RFBSession::Phase{RFBSession::Phase::Kind::streaming, {}});
    session->image.set(stream[0]);
    // The window's screen area at its default size, less the header.
    VncScreenArea area(session, "A4000");
    area.resize(1000, 600);
    area.show();
    QApplication::processEvents();
    VncFramePane* pane = area.pane();
    const QRect target = pane->imageRect();
    QImage canvas(pane->size(), QImage::Format_ARGB32_Premultiplied);

    double windowNs = 0, drawNs = 0;
    int64_t painted = 0;
    for (auto _ : state) {
        QElapsedTimer all;
        all.start();
        for (int r = 0; r < rounds; ++r)
            for (const SharedFrame& frame : stream) {
                QElapsedTimer timer;
                timer.start();
                session->image.set(frame); // the swap
                pane->repaint(target);     // the paint, at once
                windowNs += double(timer.nsecsElapsed());

                const QImage image = imageOver(frame, frame->rgba.data(), width, height, true);
                timer.restart();
                {
                    QPainter painter(&canvas);
                    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                    painter.drawImage(QRectF(target), image);
                }
                drawNs += double(timer.nsecsElapsed());
                ++painted;
            }
        state.SetIterationTime(double(all.nsecsElapsed()) / 1e9);
    }
    state.counters["window_ms_per_frame"] = windowNs / double(painted) / 1e6;
    state.counters["drawImage_ms_per_frame"] = drawNs / double(painted) / 1e6;
    state.counters["ratio"] = windowNs / drawNs;
}
BENCHMARK(VncWindowPaints1920x1080)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
