#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

#include "Orvane/core/desktop/Disk.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Orvane {

// "Open a card": lists the SD/CF cards attached to this computer, read afresh each time the sheet
// is made, and hands the one pressed to `open`. A listing that fails counts as no card.
class CardPickerSheet : public QDialog {
    Q_OBJECT
public:
    // Reads the cards; it waits for the disk tools, so it runs away from the main thread.
    using ListDisks = std::function<std::vector<Disk>()>;

    CardPickerSheet(ListDisks listDisks, std::function<void(const Disk&)> open, std::function<void()> cancel,
                    QWidget* parent = nullptr);

    // None while the list is being read.
    const std::optional<std::vector<Disk>>& disks() const { return disks_; }
    // The card buttons, in list order.
    std::vector<QPushButton*> cardButtons() const { return buttons_; }

    void reject() override;

private:
    void showDisks(std::vector<Disk> disks);

    std::function<void(const Disk&)> open_;
    std::function<void()> cancel_;
    std::optional<std::vector<Disk>> disks_;
    QWidget* looking_;
    QLabel* none_;
    QVBoxLayout* list_;
    std::vector<QPushButton*> buttons_;
};

} // namespace Orvane
