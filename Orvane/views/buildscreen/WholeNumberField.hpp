#pragma once

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;

namespace Orvane {

// A text field for a whole number of 0 or more (wholeNumberFormat). What the user typed is taken
// when the field is left or Return is pressed; text that is not such a number ("-1", "1.5",
// "1e3", digits beyond 64 bits, nothing at all) changes nothing and the field shows the stored
// number again.
class WholeNumberField : public QLineEdit {
    Q_OBJECT
public:
    WholeNumberField(std::function<void(int64_t)> commit, QWidget* parent = nullptr,
                     const char* objectName = nullptr);

    // Shows the stored number, unless the user is editing the field.
    void setValue(int64_t value);
    // Says in `note` why the value stored after the user typed is not what was typed: a number
    // held within the limits, or text that is no number. `stored` reads what the model holds once
    // the commit has run; `unit` follows the numbers ("MiB"). The note goes when the stored value
    // changes by other means.
    void explainIn(QLabel* note, std::function<int64_t()> stored, QString unit);

private:
    void take();

    std::function<void(int64_t)> commit_;
    int64_t value_ = 0;
    QLabel* note_ = nullptr;
    std::function<int64_t()> stored_;
    QString unit_;
    std::optional<int64_t> explained_; // the stored value the note speaks of
};

} // namespace Orvane
