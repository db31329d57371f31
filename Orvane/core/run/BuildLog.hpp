#pragma once

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane {

// Lines joined with "\n", with a final "\n" when asked (and there is a line).
std::string joinedLines(const std::vector<std::string>& lines, bool finalNewline = false);

// What the window shows of the build log: the text in pieces that a view can add to its end, and
// the warning lines of the current build. Main thread only; its one writer is BuildLogModel.
//
// Within one generation `chunks` only grows at its end and no piece changes, so a reader that
// remembers the generation and the number of pieces it has shown adds just the new ones, and
// shows the whole text anew when the generation has changed.
class BuildLog : public QObject {
    Q_OBJECT
public:
    static constexpr size_t warningsCap = 2000;

    explicit BuildLog(QObject* parent = nullptr) : QObject(parent) {}

    // Each piece is one batch of lines joined with "\n"; the text is all pieces joined with "\n".
    const std::vector<std::string>& chunks() const { return chunks_; }
    // Raised whenever the text is replaced as a whole.
    int64_t generation() const { return generation_; }
    // Raised on every change of `chunks`; the one value readers of the text observe.
    int64_t revision() const { return revision_; }
    // The earliest warning lines of the current build, at most warningsCap.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // How many warning lines the current build produced, all of them.
    int64_t warningCount() const { return warningCount_; }

    // Adds a batch of lines as one piece; an empty batch changes nothing.
    void append(const std::vector<std::string>& lines);
    // The whole text becomes `text` (no piece when it is empty), in a new generation.
    void replaceAll(const std::string& text);
    // Counts the warning lines of a batch and keeps those that still fit under the cap.
    void addWarnings(const std::vector<std::string>& lines);
    // Empties the warnings of a new build.
    void clearWarnings();

signals:
    void revisionChanged(qint64 revision);
    void warningsChanged();
    void warningCountChanged(qint64 count);

private:
    std::vector<std::string> chunks_;
    int64_t generation_ = 0;
    int64_t revision_ = 0;
    std::vector<std::string> warnings_;
    int64_t warningCount_ = 0;
};

} // namespace Orvane
