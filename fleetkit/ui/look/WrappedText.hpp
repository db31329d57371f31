#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace FleetKit {

// Plain text over as many lines as it needs at the width it is given, broken between words and,
// where a word is longer than the line (a key's fingerprint, a path), inside it: however long the
// text, it never asks for more width, only for more height.
class WrappedText : public QWidget {
    Q_OBJECT
public:
    WrappedText(const QFont& font, const QColor& colour, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    void setColour(const QColor& colour);
    // The number of lines at the current width.
    int lineCount() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Layout {
        int lines = 0;
        int height = 0;
    };
    Layout layOut(int width, class QPainter* painter) const;

    QString text_;
    QColor colour_;
};

} // namespace FleetKit
