#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "fleetkit/sessions/RFBSession.hpp"
#include "fleetkit/ui/files/FleetFilesPanel.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"
#include "fleetkit/ui/qt/Watch.hpp"

class QCheckBox;
class QHBoxLayout;
class QLabel;

namespace FleetKit {

class ElidedText;
class StatusLight;
class Surface;
class VncScreenArea;
class WBButton;

// The VNC window of one machine: the Amiga's screen live through AmiVNC (checked for, installed
// and started through the agent), driven with this computer's mouse and keyboard, with files
// dropped onto it uploaded, and the remote files panel beside it on demand.
class FleetRFBView : public QWidget {
    Q_OBJECT
public:
    FleetRFBView(const FleetContext& context, const Uuid& machineID, QWidget* parent = nullptr);

    RFBSession& session() { return *session_; }
    VncScreenArea* area() const { return area_; }
    FleetFilesPanel* filesPanel() const { return files_; }
    QCheckBox* fastBox() const { return fast_; }
    QCheckBox* filesBox() const { return filesBox_; }
    WBButton* actualSizeButton() const { return actual_; }
    WBButton* fitButton() const { return fit_; }
    StatusLight* connectionDot() const { return dot_; }
    // The session's status line, shortened to the bar's width (a server names its desktop).
    ElidedText* statusLine() const { return status_; }
    // What is not encrypted, shown from the first connection until the user closes it.
    QWidget* plainNote() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showMachine();
    void showFiles(bool shown);
    void stopSession();

    FleetContext context_;
    Uuid machineID_;
    std::shared_ptr<RFBSession> session_;
    QLabel* title_;
    ElidedText* status_;
    WBButton* fit_;
    WBButton* actual_;
    QCheckBox* fast_;
    QCheckBox* filesBox_;
    StatusLight* dot_;
    Surface* plainNote_;
    bool noteShown_ = false;
    QHBoxLayout* bottom_;
    VncScreenArea* area_;
    QWidget* divider_ = nullptr;
    QPointer<FleetFilesPanel> files_;
    Watches watches_;
};

} // namespace FleetKit
