#pragma once

#include <QColor>
#include <QWidget>

namespace FleetKit {

// A short message over a picture: plain text on a coloured, rounded plate with a thin dark edge
// (the upload toast, the drop hint).
class Badge : public QWidget {
    Q_OBJECT
public:
    Badge(const QColor& plate, const QFont& font, QMargins padding, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor plate_;
    QMargins padding_;
    QString text_;
};

} // namespace FleetKit
