#pragma once

#include <QFrame>
#include <QImage>
#include <QPointer>

#include <array>
#include <optional>

#include "Orvane/core/browser/BrowserValues.hpp"
#include "diskkit/formats/IconMetadata.hpp"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Orvane {

class DiskBrowserPaneModel;

// Get Info of one entry of a pane: name, kind, size, date, protection and comment, and its
// Workbench icon (picture, type, default tool, stack, position, tool types) when the drawer holds
// one. Where the partition stores them, the eight protection flags and the comment are edited and
// written with Apply. A popup: it closes when the user clicks elsewhere.
class BrowserEntryInfoView : public QFrame {
public:
    BrowserEntryInfoView(BrowserEntry entry, DiskBrowserPaneModel* pane, QWidget* parent = nullptr);

    bool canEditMetadata() const;
    std::optional<uint32_t> draftProtection() const { return draftProtection_; }
    const std::optional<DiskKit::IconMetadata>& iconMeta() const { return iconMeta_; }
    bool isSaving() const { return saving_; }
    void apply();

private:
    void load();
    void rebuild();
    void refreshEditor();
    uint32_t currentProtection() const;

    BrowserEntry entry_;
    QPointer<DiskBrowserPaneModel> pane_;
    std::optional<DiskKit::IconMetadata> iconMeta_;
    std::optional<QImage> iconImage_;
    std::optional<uint32_t> draftProtection_;
    QString draftComment_;
    QString savedComment_;
    std::optional<QString> saveError_;
    bool saving_ = false;
    bool editing_ = false;

    QVBoxLayout* layout_;
    QWidget* body_ = nullptr;
    QLabel* protectionText_ = nullptr;
    std::array<QCheckBox*, 8> flags_{};
    QLineEdit* comment_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* applyButton_ = nullptr;
};

} // namespace Orvane
