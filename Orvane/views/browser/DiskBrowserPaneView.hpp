#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "Orvane/core/browser/BrowserDragDrop.hpp"
#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/views/browser/BrowserServices.hpp"

class QComboBox;
class QLabel;
class QProgressBar;
class QStackedWidget;
class QToolButton;

namespace Orvane {

class BrowserBreadcrumb;
class BrowserEntryTable;
class DiskBrowserPaneModel;
class SourcePickerMenu;

// One side of the two-pane file manager: the header (source menu, read-only badge, busy
// indicator, preview and close buttons, partition picker, breadcrumb), the entry table (or the
// "No Disk Open" panel with its three open buttons) and the status bar. A frame marks the pane
// that has the focus; a press anywhere in it gives it the focus.
class DiskBrowserPaneView : public QWidget {
public:
    // `onDelete` asks to delete the pane's selection (its table's Delete key and menu item).
    DiskBrowserPaneView(DiskBrowserPaneModel& pane, BrowserServices services, std::function<void()> onFocus,
                        std::function<void()> onDelete, QWidget* parent = nullptr);

    DiskBrowserPaneModel& paneModel() const { return *pane_; }
    BrowserEntryTable* table() const { return table_; }
    SourcePickerMenu* sourceMenu() const { return sourceMenu_; }
    void setFocused(bool focused);
    bool isFocusedPane() const { return focused_; }

    // The one selected entry when it is a file.
    std::optional<BrowserEntry> singleSelectedFile() const;
    // A drop of items on the pane (on a row: `target`); ignored unless the pane can change.
    void dropOntoPane(const std::vector<BrowserDropPayload>& payloads,
                      const std::optional<BrowserEntry>& target);
    // The confirmation before a disk opened read-only is written to.
    void confirmEnableWriting();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QPointer<DiskBrowserPaneModel> pane_;
    BrowserServices services_;
    std::function<void()> onFocus_;
    bool focused_ = false;

    SourcePickerMenu* sourceMenu_;
    QToolButton* readOnlyButton_;
    QWidget* readOnlyTag_;
    QProgressBar* busy_;
    QToolButton* previewButton_;
    QToolButton* closeButton_;
    QComboBox* partitions_;
    BrowserBreadcrumb* breadcrumb_;
    QStackedWidget* content_;
    QWidget* emptyState_;
    BrowserEntryTable* table_;
};

} // namespace Orvane
