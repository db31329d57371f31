#pragma once

#include <QDialog>

#include <functional>

#include "Orvane/core/cardwrite/CardWriteConfirmRequest.hpp"

class QPushButton;

namespace Orvane {

// The last stop before a card is erased: which card, which device node and which image the write
// is about to use. Return answers "Erase and Write" (true); Escape, "Cancel" and closing the sheet
// answer false. Each press answers once; the sheet never closes itself: the answer clears the
// question and the window then takes the sheet away.
class CardWriteConfirmSheet : public QDialog {
    Q_OBJECT
public:
    CardWriteConfirmSheet(CardWriteConfirmRequest request, std::function<void(bool)> onResolve,
                          QWidget* parent = nullptr);

    const CardWriteConfirmRequest& request() const { return request_; }
    QPushButton* eraseButton() const { return erase_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The value shown on the line with this label ("Card", "Device", "Write").
    QString detail(const QString& label) const;

    void accept() override;
    void reject() override;

private:
    CardWriteConfirmRequest request_;
    std::function<void(bool)> onResolve_;
    QPushButton* erase_;
    QPushButton* cancel_;
};

} // namespace Orvane
