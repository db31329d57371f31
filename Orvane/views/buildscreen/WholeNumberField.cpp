#include "Orvane/views/buildscreen/WholeNumberField.hpp"

#include "Orvane/views/buildscreen/SectionComponents.hpp"

namespace Orvane {

WholeNumberField::WholeNumberField(std::function<void(int64_t)> commit, QWidget* parent,
                                   const char* objectName)
    : QLineEdit(parent), commit_(std::move(commit)) {
    if (objectName)
        setObjectName(objectName);
    connect(this, &QLineEdit::editingFinished, this, &WholeNumberField::take);
}

void WholeNumberField::setValue(int64_t value) {
    value_ = value;
    if (hasFocus() && isModified())
        return;
    const QString text = wholeNumberFormat().format(value);
    if (this->text() != text)
        setText(text);
}

void WholeNumberField::take() {
    if (!isModified())
        return;
    setModified(false);
    const auto typed = wholeNumberFormat().parse(text());
    if (typed && *typed != value_) {
        value_ = *typed;
        commit_(*typed);
    }
    setText(wholeNumberFormat().format(value_));
}

} // namespace Orvane
