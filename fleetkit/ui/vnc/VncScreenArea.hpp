#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "fleetkit/sessions/RFBSession.hpp"
#include "fleetkit/ui/qt/Watch.hpp"
#include "fleetkit/ui/vnc/RFBInputCatcher.hpp"

class QLabel;
class QScrollArea;

namespace FleetKit {

class Badge;
class ElidedText;

// What the VNC screen area shows for a displayed size: the framebuffer with its catcher and the
// pointer marker while streaming, else the status, the install prompt or the failure panel.
class VncFramePane : public QWidget {
    Q_OBJECT
public:
    VncFramePane(std::shared_ptr<RFBSession> session, const std::string& machineName,
                 QWidget* parent = nullptr);
    void setDisplayed(QSizeF displayed);
    void setMachineName(const std::string& name);
    RFBInputCatcher* catcher() const { return catcher_; }
    QRect imageRect() const;
    // Sends up whatever the catcher holds down.
    void releaseInput();
    // The frame as a QImage over the frame's own bytes.
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPhase();
    void place();

    std::shared_ptr<RFBSession> session_;
    QSizeF displayed_{640, 256};
    QImage image_;
    ElidedText* status_;
    QWidget* install_;
    QLabel* installTitle_;
    QWidget* failure_;
    QLabel* failureText_;
    QPointer<RFBInputCatcher> catcher_;
    Watches watches_;
};

// The VNC window's screen area: the frame fitted to the area, or at one pixel a point in a
// scroller while streaming in "1×", with the upload toast and the drop hint over it.
class VncScreenArea : public QWidget {
    Q_OBJECT
public:
    VncScreenArea(std::shared_ptr<RFBSession> session, const std::string& machineName,
                  QWidget* parent = nullptr);
    void setActualSize(bool actual);
    bool scrolled() const;
    VncFramePane* pane() const { return pane_; }
    Badge* toast() const { return toast_; }
    Badge* dropHint() const { return hint_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    void placeBadges();

    std::shared_ptr<RFBSession> session_;
    bool actual_ = false;
    QScrollArea* scroll_;
    VncFramePane* pane_;
    Badge* toast_;
    Badge* hint_;
    Watches watches_;
};

} // namespace FleetKit
