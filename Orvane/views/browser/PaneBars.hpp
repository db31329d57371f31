#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <QPointF>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Orvane/views/browser/PaneTexts.hpp"

class QHBoxLayout;
class QLabel;

namespace Orvane {

class DiskBrowserPaneModel;

// Where a pane is: one button per level root (bold) and per drawer, separated by "/"; a click goes
// back there.
class BrowserBreadcrumb : public QWidget {
public:
    explicit BrowserBreadcrumb(DiskBrowserPaneModel& pane, QWidget* parent = nullptr);

private:
    void rebuild();

    QPointer<DiskBrowserPaneModel> pane_;
    QHBoxLayout* row_;
    std::optional<std::vector<Crumb>> shown_;
};

// The counts of a pane's drawer and the free space of its volume, or "No source".
class BrowserStatusBar : public QWidget {
public:
    explicit BrowserStatusBar(DiskBrowserPaneModel& pane, QWidget* parent = nullptr);

private:
    void follow();

    QPointer<DiskBrowserPaneModel> pane_;
    QLabel* counts_;
    QLabel* space_;
};

// Watches the application's mouse presses (left and right) and reports, queued, those inside
// `area` in its window; the press itself goes on to the widget under it.
class PaneClickCatcher : public QObject {
public:
    PaneClickCatcher(QWidget* area, std::function<void()> onClick);
    ~PaneClickCatcher() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> area_;
    std::function<void()> onClick_;
    std::pair<quint64, QPointF> lastPress_{~quint64(0), QPointF()};
};

} // namespace Orvane
