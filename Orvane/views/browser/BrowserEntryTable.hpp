#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Orvane/core/browser/BrowserDragDrop.hpp"
#include "Orvane/core/browser/BrowserValues.hpp"

class QMenu;

namespace Orvane {

class DiskBrowserPaneModel;

// What the view around a table does with the table's actions. An absent action has no menu item
// and no key.
struct EntryTableActions {
    std::function<void()> onFocus;
    std::function<void(const BrowserEntry&)> onInfo;
    std::function<void(const std::vector<BrowserDropPayload>&, const std::optional<BrowserEntry>&)> onDrop;
    std::function<void()> onNewDrawer;
    std::function<void()> onDelete;
    std::function<void(const BrowserEntry&)> onRename;
    std::function<void(const BrowserEntry&)> onPreview;
    std::function<void(const std::vector<BrowserEntry>&)> onPackLHA;
    std::function<void(const BrowserEntry&)> onEditIcon;
};

// The rows of a pane's listing in four columns (Name with the Workbench icon, Size, Protection,
// Date), in the pane's order. Icons are asked of the icon store only for the rows drawn.
class EntryTableModel : public QAbstractTableModel {
public:
    explicit EntryTableModel(DiskBrowserPaneModel& pane, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // How many rows have asked the icon store for their icon since the listing changed.
    size_t iconRequests() const { return iconRequests_; }
    // The symbol a row shows until its icon arrives, or when it has none.
    static std::string fallbackSymbol(const BrowserEntry& entry);

private:
    void listingChanged();
    QVariant icon(int row) const;

    DiskBrowserPaneModel& pane_;
    std::vector<BrowserEntry> rows_;
    uint64_t generation_ = 0;
    mutable std::map<std::string, QImage> icons_;
    mutable std::set<std::string> asked_;
    mutable size_t iconRequests_ = 0;
    mutable std::optional<std::string> requesting_;
};

// A pane's file list: selection shared with the pane, context menu, double-click, keys (Ctrl+Up,
// Return, Ctrl+Backspace), dragging rows out and dropping items in.
class BrowserEntryTable : public QTableView {
public:
    BrowserEntryTable(DiskBrowserPaneModel& pane, EntryTableActions actions, QWidget* parent = nullptr);

    DiskBrowserPaneModel& pane() const { return *pane_; }
    EntryTableModel& entryModel() const { return *model_; }
    // The context menu for a set of rows, by name (empty: blank space); the caller owns it.
    QMenu* contextMenuFor(const std::set<std::string>& names);
    // Where a drop at `position` goes: the row's entry when that row can take drops.
    std::optional<BrowserEntry> dropTargetAt(const QPoint& position) const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    const BrowserEntry* entryNamed(const std::string& name) const;
    bool canModify() const;
    void followSelection();
    void reportSelection();

    QPointer<DiskBrowserPaneModel> pane_;
    EntryTableActions actions_;
    EntryTableModel* model_;
    bool followingSelection_ = false;
};

} // namespace Orvane
