#pragma once

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

#include "Orvane/core/model/ObservedValue.hpp"

namespace Orvane {

enum class BuildPhase { preparing, building };

// One progress report carried by a log line.
struct BuildProgressUpdate {
    int64_t current = 0;
    int64_t total = 0;
    std::optional<std::string> detail; // nothing: the present detail stays
    BuildPhase phase = BuildPhase::building;

    bool operator==(const BuildProgressUpdate&) const = default;
};

// The observable progress of the running build. Main thread only. The package preparation fills
// the first 5 % of the fraction, the engine's stages the rest; the fraction never goes down
// between two resets, so late or repeated lines cannot make the bar jump back.
class BuildProgress : public QObject {
    Q_OBJECT
public:
    using Phase = BuildPhase;
    using Update = BuildProgressUpdate;

    explicit BuildProgress(QObject* parent = nullptr) : QObject(parent) {}

    int64_t current() const { return current_; }
    int64_t total() const { return total_; }
    const std::string& detail() const { return detail_; }
    Phase phase() const { return phase_; }
    const std::string& statusText() const { return statusText_; }
    double fraction() const { return fraction_; }
    bool cardWriteFollows() const { return cardWriteFollows_; }

    void setStatusText(const std::string& text);
    void setCardWriteFollows(bool follows);

    // Counters, detail, phase and fraction back to their start; the status text and the card
    // write flag stay.
    void reset();
    void apply(const Update& update);

    // Computed in floating point: counters are whatever a log line said, up to the 64-bit limits.
    static double fraction(int64_t current, int64_t total, Phase phase);

signals:
    void changed();

private:
    template <typename T> void assign(T& field, const T& value) {
        if (assignIfChanged(field, value))
            emit changed();
    }

    int64_t current_ = 0;
    int64_t total_ = 0;
    std::string detail_;
    Phase phase_ = Phase::building;
    std::string statusText_;
    double fraction_ = 0;
    bool cardWriteFollows_ = false;
};

} // namespace Orvane
