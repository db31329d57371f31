/*
 * Keeps a pane's path row and status line in step with its model, and reports mouse presses inside
 * a given area. The two bars connect to the model's signals and read its state afresh at each one,
 * falling back to an empty or "No source" look when the pane is gone. The click catcher is
 * separate from them: it filters the events of the whole application and only observes, never
 * consuming a press.
 */
#include "Orvane/views/browser/PaneBars.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include "Orvane/core/browser/DiskBrowserPaneModel.hpp"
#include "Orvane/views/browser/PaneTexts.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

BrowserBreadcrumb::BrowserBreadcrumb(DiskBrowserPaneModel& pane, QWidget* parent)
    : QWidget(parent), pane_(&pane) {
    setObjectName("breadcrumb");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(2);
    connect(&pane, &DiskBrowserPaneModel::levelsChanged, this, [this] { rebuild(); });
    connect(&pane, &DiskBrowserPaneModel::volumeStatusChanged, this, [this] { rebuild(); });
    rebuild();
}

void BrowserBreadcrumb::rebuild() {
    std::vector<Crumb> crumbs;
    // Without a pane the list stays empty, which clears the row.
    if (pane_)
        crumbs = breadcrumbCrumbs(pane_->levels(), pane_->volumeStatus());
    // Every reload reports the volume again: the row is made anew only when it reads otherwise,
    // so that it does not blink.
    if (shown_ && *shown_ == crumbs)
        return;
    // Unset until the first call, so the row is built then even if there are no crumbs.
    shown_ = crumbs;
    // Taking an item out of the layout passes it to the caller, so both it and its widget are
    // deleted here. The stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (size_t k = 0; k < crumbs.size(); ++k) {
        const Crumb& crumb = crumbs[k];
        if (k > 0) {
            auto* separator = new QLabel("/", this);
            separator->setFont(scaledFont(separator->font(), 0.85));
            separator->setForegroundRole(QPalette::PlaceholderText);
            row_->addWidget(separator);
        }
        auto* button = new QToolButton(this);
        button->setObjectName("crumb");
        button->setAutoRaise(true);
        // A single "&" would mark a keyboard shortcut and vanish: "R&D" has to be given as "R&&D"
        // to read "R&D".
        button->setText(QString(crumb.label).replace("&", "&&"));
        QFont font = scaledFont(button->font(), 0.85);
        font.setBold(crumb.isBold);
        button->setFont(font);
        // Level and depth are copied, since the crumb belongs to a list that is gone by the time
        // of a click.
        connect(button, &QToolButton::clicked, this, [this, level = crumb.level, depth = crumb.depth] {
            if (pane_)
                pane_->goTo(level, depth);
        });
        row_->addWidget(button);
    }
    row_->addStretch(1);
}

BrowserStatusBar::BrowserStatusBar(DiskBrowserPaneModel& pane, QWidget* parent)
    : QWidget(parent), pane_(&pane) {
    setObjectName("statusBar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    counts_ = new QLabel(this);
    counts_->setObjectName("statusCounts");
    counts_->setFont(scaledFont(counts_->font(), 0.85));
    row->addWidget(counts_);
    row->addStretch(1);
    space_ = new QLabel(this);
    space_->setObjectName("statusSpace");
    space_->setFont(scaledFont(space_->font(), 0.85));
    space_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(space_);
    for (auto signal : {&DiskBrowserPaneModel::levelsChanged, &DiskBrowserPaneModel::entriesChanged,
                        &DiskBrowserPaneModel::selectionChanged, &DiskBrowserPaneModel::volumeStatusChanged})
        connect(&pane, signal, this, [this] { follow(); });
    follow();
}

void BrowserStatusBar::follow() {
    // Covers both a pane that no longer exists and one with nothing open; the colour set here is
    // put back below once there is a source.
    if (!pane_ || !pane_->currentDescriptor()) {
        counts_->setText(uiText("No source"));
        counts_->setForegroundRole(QPalette::PlaceholderText);
        space_->hide();
        return;
    }
    counts_->setForegroundRole(QPalette::WindowText);
    counts_->setText(statusCountsText(pane_->entries().size(), pane_->selection().size()));
    const auto space = statusSpaceText(pane_->volumeStatus());
    space_->setText(space.value_or(QString()));
    space_->setVisible(space.has_value());
}

PaneClickCatcher::PaneClickCatcher(QWidget* area, std::function<void()> onClick)
    : QObject(area), area_(area), onClick_(std::move(onClick)) {
    // Installed on the application because a child widget that accepts a press would keep it from
    // the area itself.
    qApp->installEventFilter(this);
}

PaneClickCatcher::~PaneClickCatcher() {
    qApp->removeEventFilter(this);
}

bool PaneClickCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !area_ || !watched->isWidgetType())
        return false;
    auto* press = static_cast<QMouseEvent*>(event);
    // A press that no widget takes travels up to the parents; it counts once.
    const std::pair<quint64, QPointF> seen{press->timestamp(), press->globalPosition()};
    if (seen == lastPress_)
        return false;
    // Remembered before the other tests, so a press turned down below isn't looked at again on its
    // way up.
    lastPress_ = seen;
    if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton)
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    // A menu or dialog lying over the area is a window of its own, and presses in it don't count.
    if (widget->window() != area_->window() || !area_->isVisible())
        return false;
    // With the area's corner at (100, 50) on the screen, a press at (130, 70) becomes (30, 20),
    // which is then tested against its size.
    const QPoint inside = area_->mapFromGlobal(press->globalPosition().toPoint());
    if (!area_->rect().contains(inside))
        return false;
    // Queued, so the callback runs after the pressed widget has handled the event, and is dropped
    // if this object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (onClick_)
                onClick_();
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace Orvane
