#pragma once

#include <QWidget>

#include <cstdint>

class QLineEdit;
class QPlainTextEdit;

namespace Orvane {

class BuildLog;

// The build log as plain, selectable, read-only text that follows the log while a build writes to
// it. Within one generation of the log only the new pieces are added at the end, so an update
// costs the new text alone however long the log is; a reset of the log replaces the text once.
// It scrolls to the end after an update when following, or when the user had left it within 60
// points of the end. Ctrl+F searches it.
class SelectableLogView : public QWidget {
    Q_OBJECT
public:
    static constexpr int nearEndPoints = 60;

    explicit SelectableLogView(BuildLog& log, QWidget* parent = nullptr);

    void setFollowLog(bool follow);
    bool followLog() const { return followLog_; }

    QPlainTextEdit* textView() const { return text_; }
    QString text() const;
    int64_t shownGeneration() const { return generation_; }
    int64_t shownChunks() const { return shownChunks_; }
    // Whether the end of the text is in view.
    bool isAtEnd() const;

    // Brings the text up to date with the log; runs by itself on every change of the log.
    void refresh();

private:
    void find(bool backwards);

    BuildLog& log_;
    QPlainTextEdit* text_;
    QWidget* findBar_;
    QLineEdit* findField_;
    bool followLog_ = true;
    int64_t generation_ = -1;
    int64_t shownChunks_ = 0;
};

} // namespace Orvane
