#pragma once

#include <QDialog>

#include "Orvane/core/manage/ManageSoftwareModel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace Orvane {

// "Adopt <name>": points the package manager at a drawer where the user installed the package
// by hand. Only the receipt database changes. "Adopt" stays disabled for an empty or rejected
// drawer; either button clears the model's pending request before anything starts.
class AdoptSheet : public QDialog {
    Q_OBJECT
public:
    AdoptSheet(ManageSoftwareModel& model, const ManageSoftwareModel::AdoptRequest& request,
               const std::string& drawer, QWidget* parent = nullptr);

    QLineEdit* drawerField() const { return drawer_; }
    QPushButton* adoptButton() const { return adopt_; }

private:
    void refresh();
    void adopt();

    ManageSoftwareModel& model_;
    ManageSoftwareModel::AdoptRequest request_;
    QLineEdit* drawer_;
    QPushButton* adopt_;
};

} // namespace Orvane
