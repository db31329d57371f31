/*
 * Keeps a text field and a stored whole number in step: setValue() brings the model's number in,
 * and take() parses what was typed, commits it and shows the outcome. QLineEdit's modified flag
 * tells the user's unfinished typing from text set by the program. With explainIn() set up, the
 * number is read back after the commit and a note may explain a difference.
 */
#include "Orvane/views/buildscreen/WholeNumberField.hpp"

#include <QLabel>

#include "Orvane/core/partitions/TypedValueNote.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"

namespace Orvane {

WholeNumberField::WholeNumberField(std::function<void(int64_t)> commit, QWidget* parent,
                                   const char* objectName)
    : QLineEdit(parent), commit_(std::move(commit)) {
    if (objectName)
        setObjectName(objectName);
    connect(this, &QLineEdit::editingFinished, this, &WholeNumberField::take);
}

void WholeNumberField::explainIn(QLabel* note, std::function<int64_t()> stored, QString unit) {
    note_ = note;
    stored_ = std::move(stored);
    unit_ = std::move(unit);
    note_->hide();
}

void WholeNumberField::setValue(int64_t value) {
    value_ = value;
    if (note_ && explained_ && *explained_ != value) {
        explained_.reset();
        note_->hide();
    }
    if (hasFocus() && isModified())
        return;
    const QString text = wholeNumberFormat().format(value);
    if (this->text() != text)
        setText(text);
}

void WholeNumberField::take() {
    // Return and the later loss of focus can both end the same edit; the flag lets only the first
    // one through.
    if (!isModified())
        return;
    setModified(false);
    const QString typedText = text();
    const auto typed = wholeNumberFormat().parse(typedText);
    if (typed && *typed != value_) {
        value_ = *typed;
        commit_(*typed);
    }
    if (note_) {
        // The model may hold another number than the one committed, so the field and the note go
        // by what is read back.
        value_ = stored_();
        const auto said =
            TypedValueNote::note(typed, value_, typedText, wholeNumberFormat().format(value_), unit_);
        explained_ = said ? std::optional(value_) : std::nullopt;
        note_->setText(said.value_or(QString()));
        note_->setVisible(said.has_value());
    }
    setText(wholeNumberFormat().format(value_));
}

} // namespace Orvane
