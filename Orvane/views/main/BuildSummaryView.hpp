#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Orvane {

class BuildScreenContext;

// The sheet between the request to build and the build: what the validation found (first, where it
// is seen without scrolling) and what the build will use; as tall as its lines up to the screen.
// "Build" starts it (disabled while an error is listed), after asking whether
// to replace a file that is at the output; "Cancel" closes it.
// It keeps no state: every line is drawn from the view model, again whenever it changes.
class BuildSummaryView : public QDialog {
    Q_OBJECT
public:
    BuildSummaryView(BuildScreenContext& context, std::function<void()> onConfirm,
                     std::function<void()> onCancel, QWidget* parent = nullptr);

    QPushButton* buildButton() const { return build_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* errorCaption() const { return fixErrors_; }
    // The question open over the sheet before a file at the output is replaced; none otherwise.
    QMessageBox* replaceQuestion() const { return replaceQuestion_; }
    // Every "label: value" line and text line shown, in order (for tests and accessibility).
    QStringList shownLines() const;

    void refresh();

protected:
    void confirm();
    void fitToContent();
    void reject() override; // Escape and closing the sheet cancel

private:
    BuildScreenContext& context_;
    std::function<void()> onConfirm_;
    std::function<void()> onCancel_;
    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* sections_;
    QVBoxLayout* sectionsLayout_;
    QPushButton* build_;
    QPushButton* cancel_;
    QLabel* fixErrors_;
    QMessageBox* replaceQuestion_ = nullptr;
    QStringList lines_;
};

} // namespace Orvane
