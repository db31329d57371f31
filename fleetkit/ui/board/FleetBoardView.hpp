#pragma once

#include <QWidget>

#include <map>

#include "fleetkit/ui/qt/FleetContext.hpp"
#include "fleetkit/ui/qt/Watch.hpp"

class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace FleetKit {

class EmptyFleetView;
class MachineTile;
class Surface;
class WBButton;
class WrappedText;

// The fleet board: a header that counts the machines and offers scanning, adding and refreshing,
// the keychain's trouble under it while there is any, and one tile per saved machine in as many
// columns of at least 300 points as fit (or the empty board). It draws the store and redraws
// whenever its machines, status, scanning or keychain trouble change.
class FleetBoardView : public QWidget {
    Q_OBJECT
public:
    explicit FleetBoardView(const FleetContext& context, QWidget* parent = nullptr);

    std::vector<MachineTile*> tiles() const;
    // The keychain's trouble as the board shows it, one line per machine, and "Asking the
    // keychain…" while it is asked; hidden while there is neither. "Ask Again" beside it asks for
    // what the keychain did not give.
    WrappedText* storeProblem() const { return problem_; }
    int columnCount() const { return columns_; }
    void openAddSheet();
    void openEditSheet(const Machine& machine);
    // The edit sheet of a plain machine, already checking what its agent offers.
    void openMoveToTls(const Machine& machine);
    void openScanSheet();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMachines();
    void showStatus();
    void placeTiles();
    void showScanning(bool scanning);
    void showKeychain();

    FleetContext context_;
    QLabel* count_;
    Surface* problemBar_;
    WrappedText* problem_;
    WBButton* askAgain_;
    WBButton* scan_;
    QStackedWidget* content_;
    EmptyFleetView* empty_;
    QScrollArea* scroll_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    std::map<Uuid, MachineTile*> tiles_;
    int columns_ = 0;
    Watches watches_;
};

} // namespace FleetKit
