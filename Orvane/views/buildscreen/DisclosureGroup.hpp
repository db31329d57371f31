#pragma once

#include <QWidget>

class QToolButton;

namespace Orvane {

// A collapsible group: a disclosure arrow before the header, the content under it while open; a
// click on the arrow or anywhere on the header opens or closes it. It starts closed, and its open
// state lives only as long as the widget.
class DisclosureGroup : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of both widgets.
    DisclosureGroup(QWidget* header, QWidget* content, QWidget* parent = nullptr,
                    const char* objectName = nullptr);

    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QToolButton* toggleButton() const { return toggle_; }
    QWidget* content() const { return content_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* header_;
    QToolButton* toggle_;
    QWidget* content_;
    bool expanded_ = false;
};

} // namespace Orvane
