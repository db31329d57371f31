#pragma once

#include <QObject>

#include <optional>
#include <vector>

#include "Orvane/core/browser/BrowserDragDrop.hpp"
#include "Orvane/core/browser/BrowserValues.hpp"
#include "Orvane/views/browser/BrowserServices.hpp"

class QWidget;

namespace Orvane {

class DiskBrowserPaneModel;

// The sheets, popover and alerts that hang on a pane, shared by the two-pane layout and the
// sidebar layout. Each is shown over `parent`'s window and deletes itself when it closes.

// The preview sheet of a file of the pane.
void presentPreview(QWidget* parent, DiskBrowserPaneModel& pane, const BrowserEntry& entry);
// Get Info of an entry, as a popup over the middle of `parent`.
void presentInfo(QWidget* parent, DiskBrowserPaneModel& pane, const BrowserEntry& entry);
// The icon and tool types sheet of an entry.
void presentToolTypes(QWidget* parent, DiskBrowserPaneModel& pane, const BrowserEntry& entry);
// Asks where to pack the entries as an LHA archive, packs them and tells how it went in the
// alert "Pack as LHA Archive". A cancelled panel does nothing.
void presentPackPanel(QWidget* parent, DiskBrowserPaneModel& pane, const std::vector<BrowserEntry>& entries,
                      const BrowserServices& services);

// A drop of items on a pane's table (on a row: `target`, whose drawer takes them): handed to the
// window's model unless the pane cannot change now (nothing open, read-only, unsupported, busy).
void dropIntoPane(DiskBrowserPaneModel& pane, const std::vector<BrowserDropPayload>& payloads,
                  const std::optional<BrowserEntry>& target);

// Shows the pane's rename prompt whenever a rename is pending and its error alert ("Disk
// Browser") whenever it has an error message, for as long as `parent` lives.
void watchPaneDialogs(QWidget* parent, DiskBrowserPaneModel& pane);

} // namespace Orvane
