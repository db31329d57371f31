#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "fleetkit/sessions/ScreenSession.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"
#include "fleetkit/ui/qt/Watch.hpp"
#include "fleetkit/ui/screen/InspectorPanel.hpp"

class QCheckBox;
class QHBoxLayout;
class QLabel;

namespace FleetKit {

// Lies exactly over the frame of the screenshot window and turns the mouse and the keyboard into
// the session's clicks, typed text and named keys. Only a left click takes the keyboard.
class RemoteInputCatcher : public QWidget {
    Q_OBJECT
public:
    RemoteInputCatcher(std::weak_ptr<ScreenSession> session, QWidget* parent = nullptr);
    void setSizes(QSizeF displayed, ScreenSize screen);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void click(QMouseEvent* event, int count);

    std::weak_ptr<ScreenSession> session_;
    QSizeF displayed_;
    ScreenSize screen_{0, 0};
};

// The screen area: the frame scaled to fit without smoothing (or the waiting text), the catcher
// over it, dark margins around.
class ScreenArea : public QWidget {
    Q_OBJECT
public:
    explicit ScreenArea(std::shared_ptr<ScreenSession> session, QWidget* parent = nullptr);
    RemoteInputCatcher* catcher() const { return catcher_; }
    QRectF frameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    std::shared_ptr<ScreenSession> session_;
    RemoteInputCatcher* catcher_;
    QImage image_;
    Watches watches_;
};

// The screenshot window of one machine: the Amiga's screen as its agent sees it, with clicks,
// typing and named keys, and the window inspector beside it on demand.
class FleetScreenView : public QWidget {
    Q_OBJECT
public:
    FleetScreenView(const FleetContext& context, const Uuid& machineID, QWidget* parent = nullptr);

    ScreenSession& session() { return *session_; }
    ScreenArea* area() const { return area_; }
    InspectorPanel* inspector() const { return inspector_; }
    QCheckBox* inspectBox() const { return inspect_; }
    QCheckBox* pauseBox() const { return pause_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showMachine();
    void showInspector(bool shown);

    FleetContext context_;
    Uuid machineID_;
    std::shared_ptr<ScreenSession> session_;
    QLabel* title_;
    QLabel* status_;
    QCheckBox* inspect_;
    QCheckBox* pause_;
    QHBoxLayout* main_;
    ScreenArea* area_;
    QWidget* divider_ = nullptr;
    QPointer<InspectorPanel> inspector_;
    Watches watches_;
};

} // namespace FleetKit
