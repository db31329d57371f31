#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "Orvane/views/manage/AdoptSheet.hpp"
#include "Orvane/views/manage/BootMenuBar.hpp"
#include "Orvane/views/manage/CardPickerSheet.hpp"
#include "Orvane/views/manage/CustomDrawerSheet.hpp"
#include "Orvane/views/manage/Emu68Bar.hpp"
#include "Orvane/views/manage/InfoSheet.hpp"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;

class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QTableWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace Orvane {

class FileDialogs;

// "Manage Amiga Software": opens a built image or a card, lists every package with where it stands
// on the target, and installs, updates, removes or adopts them there; on a PiStorm card it shows
// Emu68 and the boot menu's Kickstart choice. It draws its model and starts the model's operations;
// the model's requests (a removal to force, an adoption, an error) become its alerts and sheets.
// Closing the window closes the target.
class ManageSoftwareWindow : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        ManageEnvironment environment = ManageEnvironment::standard();
        std::shared_ptr<FileDialogs> dialogs;
        CardPickerSheet::ListDisks listDisks;
    };

    explicit ManageSoftwareWindow(Dependencies dependencies, QWidget* parent = nullptr);
    ~ManageSoftwareWindow() override;

    ManageSoftwareModel& model() const { return *model_; }

    // The toolbar's items.
    QAction* openImageAction() const { return openImage_; }
    QAction* openCardAction() const { return openCard_; }
    QAction* refreshAction() const { return refresh_; }
    QAction* updateAllAction() const { return updateAll_; }
    QToolButton* installDrawerButton() const { return installDrawer_; }
    QAction* closeImageAction() const { return closeImage_; }
    QLineEdit* searchField() const { return search_; }
    // The install-drawer menu as it stands now.
    QMenu* installDrawerMenu();

    QTableWidget* table() const { return table_; }
    // The context menu of the row under `position` (in the table's viewport); none where no row
    // is. The caller owns it.
    QMenu* contextMenuAt(const QPoint& position);
    // The log lines shown, oldest first.
    QStringList shownLog() const;

    // What the window shows over itself now; none when it is not shown.
    QMessageBox* errorAlert() const { return errorAlert_; }
    QMessageBox* forceRemovalAlert() const { return forceRemovalAlert_; }
    // The question before a tool the build installed is removed; none while not asked.
    QMessageBox* buildToolAlert() const { return buildToolAlert_; }
    AdoptSheet* adoptSheet() const { return adoptSheet_; }
    InfoSheet* infoSheet() const { return infoSheet_; }
    CardPickerSheet* cardPicker() const { return cardPicker_; }
    CustomDrawerSheet* customDrawerSheet() const { return customDrawer_; }
    Emu68Bar* emu68Bar() const { return emu68Bar_; }
    BootMenuBar* bootMenuBar() const { return bootMenuBar_; }

    // What the controls do.
    void showOpenPanel();
    void showCardPicker();
    void showInfo(const std::string& id);
    void prepareAdopt(const ManageSoftwareModel::Row& row);
    void askToRemoveBuildTool(const ManageSoftwareModel::Row& row);
    void showCustomDrawer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar(QVBoxLayout* layout);
    QWidget* buildEmptyState();
    QWidget* buildTargetView();
    void refresh();
    void refreshHeader();
    void refreshBars();
    void refreshTable();
    void refreshLog();
    void refreshPresentations();
    void fillInstallDrawerMenu(QMenu* menu);
    std::optional<ManageSoftwareModel::Row> shownRow(const std::string& id) const;

    Dependencies dependencies_;
    std::unique_ptr<ManageSoftwareModel> model_;

    QToolBar* toolbar_;
    QAction* openImage_;
    QAction* openCard_;
    QAction* refresh_;
    QAction* updateAll_;
    QToolButton* installDrawer_;
    QAction* closeImage_;
    QLineEdit* search_;
    QStackedWidget* pages_;
    QWidget* emptyState_;
    QWidget* targetView_;
    QLabel* targetSymbol_;
    QLabel* targetName_;
    QLabel* subtitle_;
    QProgressBar* busy_;
    QVBoxLayout* bars_;
    QPointer<Emu68Bar> emu68Bar_;
    QWidget* emu68Divider_ = nullptr;
    QPointer<BootMenuBar> bootMenuBar_;
    QWidget* bootMenuDivider_ = nullptr;
    QTableWidget* table_;
    std::vector<ManageSoftwareModel::Row> shownRows_;
    QScrollArea* logArea_;
    QVBoxLayout* logLines_;
    std::vector<QLabel*> logLabels_;
    std::vector<std::string> shownLog_;

    bool openPanelShown_ = false;
    std::optional<std::string> infoID_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QMessageBox> forceRemovalAlert_;
    QPointer<QMessageBox> buildToolAlert_;
    QPointer<AdoptSheet> adoptSheet_;
    QPointer<InfoSheet> infoSheet_;
    QPointer<CardPickerSheet> cardPicker_;
    QPointer<CustomDrawerSheet> customDrawer_;
    std::string adoptDrawer_;
};

} // namespace Orvane
