#pragma once

#include <QLayout>
#include <QList>

#include "Orvane/core/wizard/FlowLayout.hpp"

namespace Orvane {

// A layout that places its widgets in centred rows (FlowLayout): each keeps its ideal size, a new
// row starts when the next would not fit the width.
class FlowRowLayout : public QLayout {
public:
    FlowRowLayout(double hSpacing, double vSpacing, QWidget* parent = nullptr);
    ~FlowRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> idealSizes() const;

    FlowLayout flow_;
    QList<QLayoutItem*> items_;
};

} // namespace Orvane
