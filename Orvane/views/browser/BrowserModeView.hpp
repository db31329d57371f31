#pragma once

#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <vector>

#include "Orvane/core/browser/BrowserDragDrop.hpp"
#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/views/browser/BrowserServices.hpp"

class QLabel;
class QMenu;
class QProgressBar;
class QStackedWidget;

namespace Orvane {

class BrowserEntryTable;
class DiskBrowserModel;
class OpenSource;
class SourcePickerMenu;

// The sidebar of the single-pane layout: one section per open source (its symbol, name and a lock
// when read-only; its commands in a context menu) with one row per partition. Picking a row shows
// it in the browser pane; items dropped on a row go to that partition's top drawer.
class DiskBrowserSidebar : public QTreeWidget {
public:
    DiskBrowserSidebar(DiskBrowserModel& model, BrowserServices services, QWidget* parent = nullptr);

    // The context menu of a source's header; the caller owns it.
    QMenu* sourceMenu(const std::shared_ptr<OpenSource>& source);
    // Hands dropped items to the model unless the partition cannot take them; answers whether
    // the drop was taken.
    bool dropOnPartition(const std::vector<BrowserDropPayload>& payloads, const OpenSource& source,
                         const BrowserPartition& partition);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void rebuild();
    void followSelection();
    void confirmEnableWriting(const std::shared_ptr<OpenSource>& source);

    QPointer<DiskBrowserModel> model_;
    BrowserServices services_;
    bool following_ = false;
    std::vector<QMetaObject::Connection> watched_;
};

// What the single-pane layout hands to its window.
struct BrowserModeActions {
    std::function<void(const BrowserEntry&)> onInfo;
    std::function<void()> onNewDrawer;
    std::function<void()> onDelete;
    std::function<void(const BrowserEntry&)> onRename;
    std::function<void(const BrowserEntry&)> onPreview;
};

// The single-pane layout: the sidebar of sources beside the browser pane (breadcrumb, read-only
// label, busy indicator, entry table, status bar), or "No Volume Selected".
class BrowserModeView : public QWidget {
public:
    BrowserModeView(DiskBrowserModel& model, BrowserServices services, BrowserModeActions actions,
                    QWidget* parent = nullptr);

    DiskBrowserSidebar* sidebar() const { return sidebar_; }
    BrowserEntryTable* table() const { return table_; }

private:
    void follow();

    QPointer<DiskBrowserModel> model_;
    BrowserServices services_;
    DiskBrowserSidebar* sidebar_;
    QStackedWidget* detail_;
    QWidget* empty_;
    QWidget* shown_;
    QWidget* readOnly_;
    QProgressBar* busy_;
    BrowserEntryTable* table_;
};

} // namespace Orvane
