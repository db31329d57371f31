#pragma once

#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QProgressBar;
class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace Orvane {

class BuildScreenContext;
class MainViewModel;

// A section of the build screen (or a part of one): it keeps no configuration of its own, makes
// its controls once and, whenever something it shows may have changed, sets them again from the
// view model in place. A subclass makes its widgets, then calls follow(), which runs refresh()
// now and after every change of the view model or of the settings; while the view is not on
// screen the refresh waits until it is shown again.
class SectionView : public QWidget {
    Q_OBJECT
public:
    SectionView(BuildScreenContext& context, QWidget* parent = nullptr);

    BuildScreenContext& context() const { return context_; }
    MainViewModel& vm() const;

    // Sets every control from the view model; called for every change, so it changes only what
    // differs.
    virtual void refresh() = 0;

protected:
    // After an edit made through one of the view's controls. A change the model took reaches
    // every view on the next turn of the event loop, this one too; refreshing here as well would
    // work the view out twice per click. An edit the model turned down brings no change, so the
    // control the user moved is set back at once.
    void refreshAfterEdit();
    // `whileHidden`: for a view whose refresh decides whether it is shown at all, which must
    // follow every change even while it is hidden.
    void follow(bool whileHidden = false);
    void showEvent(QShowEvent* event) override;

private:
    // What of a row decides the height of the layouts around it.
    struct RowState {
        QWidget* widget;
        // The row's class, so that a row at the address of a deleted one is not taken for it.
        const QMetaObject* kind;
        // The row itself when it is a label, whose wrapping text counts.
        QLabel* label;
        bool hidden;
        QString wrappedText;
        bool operator==(const RowState&) const = default;
    };
    void refreshAndRefit();
    std::vector<RowState> rowStates() const;
    // Whether every row is as lastRows_ holds it, looked at in place: most refreshes change none.
    bool rowsAsLastSeen() const;

    BuildScreenContext& context_;
    bool stale_ = false;
    std::vector<RowState> lastRows_;
};

// The pieces the sections' rows are made of.

// A vertical column without margins, `spacing` points between its items.
QVBoxLayout* column(QWidget* owner, int spacing);
// A card's own title: the subheadline, semibold.
QLabel* cardTitle(const QString& text, QWidget* parent);
// A caption line in the secondary colour, wrapping; `scale` below 0.85 for the smaller captions.
QLabel* captionLabel(const QString& text, QWidget* parent, const char* objectName = nullptr,
                     double scale = 0.85);
// A row of a leading label in a fixed column, the control, and space after it; the row widget.
QWidget* labelledRow(const QString& label, int labelWidth, QWidget* control, QWidget* parent,
                     const char* objectName = nullptr);
// A caption with a symbol before it; its text is set later with setText.
class SymbolNote : public QWidget {
    Q_OBJECT
public:
    SymbolNote(const std::string& symbol, const QString& text, QWidget* parent,
               const char* objectName = nullptr);
    void setText(const QString& text);
    QString text() const { return text_->text(); }
    // Draws text and symbol in `colour` (orange warnings, red errors); none: the secondary colour.
    void setColour(const std::optional<QColor>& colour);
    // Draws only the symbol in `colour`; the text stays in the secondary colour.
    void setSymbolColour(const QColor& colour);

private:
    std::string symbol_;
    std::optional<QColor> colour_;
    QLabel* icon_;
    QLabel* text_;
};
// A small indeterminate bar standing for work that runs, `width` x `height` points.
QProgressBar* busySpinner(QWidget* parent, int width, int height, const char* objectName = nullptr);
// Shows or hides a widget only when that changes.
void setShown(QWidget* widget, bool shown);
// Sets a label's text only when it differs.
void setLabelText(QLabel* label, const QString& text);
// Checks or unchecks a box only when that changes.
void setChecked(QAbstractButton* button, bool checked);

} // namespace Orvane
