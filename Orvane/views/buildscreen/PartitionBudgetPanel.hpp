#pragma once

#include <QWidget>

#include <QColor>

#include <functional>
#include <optional>
#include <vector>

#include "Orvane/core/partitions/PartitionBudget.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Orvane {

class SymbolNote;

// Whether the partitions fit: the title with "Fit to budget" while they do not, up to four
// statistics, and the layout's issues or "Partition layout is valid.".
class PartitionBudgetPanel : public QWidget {
    Q_OBJECT
public:
    PartitionBudgetPanel(std::function<void()> fit, std::function<void()> useUnusedSpace,
                         QWidget* parent = nullptr);
    void setSummary(const PartitionBudgetSummary& summary, bool isPiStorm);

private:
    struct Stat {
        QWidget* cell;
        QLabel* title;
        QLabel* value;
    };
    Stat makeStat(const char* objectName);
    void setStat(Stat& stat, const QString& title, int64_t mib, const std::optional<QColor>& colour);
    void setStat(Stat& stat, const QString& title, const QString& value, const std::optional<QColor>& colour);

    QPushButton* fit_;
    Stat usable_, fixed_, remainder_, fat_;
    QWidget* unused_;
    SymbolNote* unusedNote_;
    QWidget* issues_;
    QVBoxLayout* issueRows_;
    std::vector<BuildKit::PartitionLayoutIssue> shownIssues_;
    bool shownOnce_ = false;
};

} // namespace Orvane
