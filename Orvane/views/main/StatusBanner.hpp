#pragma once

#include <QFrame>

#include <functional>

#include "Orvane/core/buildscreen/BuildProgressBanner.hpp"

class QLabel;
class QProgressBar;
class QPushButton;

namespace Orvane {

// One progress strip: symbol, label, percentage, bar and an optional action button. It draws a
// StatusBannerContent and keeps nothing of its own.
class StatusBanner : public QFrame {
    Q_OBJECT
public:
    explicit StatusBanner(QWidget* parent = nullptr);

    void present(const StatusBannerContent& content);

    QString labelText() const;
    QString percentText() const; // empty when none is shown
    QPushButton* actionButton() const { return action_; }
    QProgressBar* bar() const { return bar_; }

private:
    QLabel* symbol_;
    QLabel* label_;
    QLabel* percent_;
    QProgressBar* bar_;
    QPushButton* action_;
    std::function<void()> onAction_;
};

} // namespace Orvane
