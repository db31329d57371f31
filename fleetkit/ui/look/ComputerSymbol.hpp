#pragma once

#include <QColor>
#include <QWidget>

namespace FleetKit {

// The computer symbol of the fleet windows, in one colour.
class ComputerSymbol : public QWidget {
    Q_OBJECT
public:
    ComputerSymbol(int size, QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

} // namespace FleetKit
