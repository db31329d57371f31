#pragma once

#include <QPoint>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

class QWidget;

namespace WindowExerciser {

// Seeded random input through the X server to whatever windows of this program are on the screen:
// clicks (left, right, double) on visible, enabled widgets found through the widget tree, drags
// between them, wheel notches, keys and typed text, and the window manager's close message to a
// top-level window. One seed gives one sequence of choices; what the program does in between
// (timers, workers) is not replayed, so a seed repeats a fault often, not always.
class RandomInput {
public:
    RandomInput(uint64_t seed, const std::string& logPath);

    // One input; each is written to the log (after the seconds since the start) before it is
    // sent, so the log's last line is what a crash followed.
    void step();
    // The pause a user makes before the next input.
    std::chrono::milliseconds pause();
    uint64_t steps() const { return steps_; }
    std::mt19937_64& random() { return random_; }
    void note(const std::string& line);

private:
    struct Target {
        QPointer<QWidget> widget;
        QPoint at; // in the widget's coordinates
    };
    std::vector<QWidget*> windows() const;
    std::vector<QWidget*> candidates();
    std::optional<Target> pickTarget(bool preferItems);
    QPoint pointIn(QWidget* widget);
    int pick(int count);
    bool chance(double probability);
    std::string describe(const Target& target) const;

    void click(int button, bool twice);
    void drag();
    void wheel();
    void key();
    void type();
    void closeAWindow();

    std::mt19937_64 random_;
    std::ofstream log_;
    // clock-ok: the start of the log's time stamps
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    uint64_t steps_ = 0;
};

} // namespace WindowExerciser
