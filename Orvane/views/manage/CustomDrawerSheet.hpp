#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Orvane {

class ManageSoftwareModel;

// "Custom install drawer": any drawer on any drive of the open image or card, in the notation
// of the package manager's own drawer setting. "Use This Drawer" stores it; a drawer the target
// cannot hold is named in red and cannot be used.
class CustomDrawerSheet : public QDialog {
    Q_OBJECT
public:
    CustomDrawerSheet(ManageSoftwareModel& model, const std::string& draft, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* useButton() const { return use_; }
    QLabel* invalidLine() const { return invalid_; }
    QLabel* explanation() const { return explanation_; }

private:
    void refresh();
    void use();

    ManageSoftwareModel& model_;
    QLabel* explanation_;
    QLineEdit* field_;
    QLabel* invalid_;
    QPushButton* use_;
};

} // namespace Orvane
