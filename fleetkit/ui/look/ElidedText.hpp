#pragma once

#include <QString>
#include <QWidget>

namespace FleetKit {

// One line of plain text shortened in the middle ("68030 …  KS 3.1") when it does not fit.
class ElidedText : public QWidget {
    Q_OBJECT
public:
    ElidedText(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor colour_;
};

} // namespace FleetKit
