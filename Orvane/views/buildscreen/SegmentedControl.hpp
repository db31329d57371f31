#pragma once

#include <QWidget>

#include <vector>

class QButtonGroup;
class QAbstractButton;

namespace Orvane {

// A row of joined, mutually exclusive buttons: one choice among a few, all visible at once.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(QWidget* parent = nullptr);

    // Replaces the segments; `selected` is the index checked (none when out of range).
    void setSegments(const QStringList& titles, int selected);
    void setSelected(int index);
    int selected() const;
    QStringList titles() const;
    QAbstractButton* segment(int index) const;

signals:
    // The user chose another segment.
    void chosen(int index);

private:
    QButtonGroup* group_;
    std::vector<QAbstractButton*> buttons_;
};

} // namespace Orvane
