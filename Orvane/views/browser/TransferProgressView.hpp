#pragma once

#include <QString>
#include <QWidget>

#include "Orvane/core/cardread/TransferStatus.hpp"

class QLabel;
class QProgressBar;

namespace Orvane {

// The share of the read done, from 0 to 1: 0 while the total is unknown, never past the end.
double transferFraction(const TransferStatus& status);
// The estimate of the time left: "estimating time left…" without a positive rate.
QString transferTimeLeft(const TransferStatus& status);
// The line under the bar: title · percentage · bytes done of total · rate · time left.
QString transferCaption(const QString& title, const TransferStatus& status);

// A progress bar with one caption line, for reads of a card or a networked disk. It shows the
// status its owner keeps up to date and computes only the texts.
class TransferProgressView : public QWidget {
public:
    explicit TransferProgressView(QString title, QWidget* parent = nullptr);

    void setStatus(const TransferStatus& status);
    const TransferStatus& status() const { return status_; }

private:
    QString title_;
    TransferStatus status_;
    QProgressBar* bar_;
    QLabel* caption_;
};

} // namespace Orvane
