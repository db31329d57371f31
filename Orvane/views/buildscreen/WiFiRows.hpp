#pragma once

#include <QString>
#include <QTimer>

#include "Orvane/views/buildscreen/SectionView.hpp"

class QLineEdit;
class QPushButton;

namespace Orvane {

// The Wi-Fi network a PiStorm card joins from its first boot: the network name and, once a name
// is given, its password. Half a second after the name last changed (and when the rows come on
// screen) an empty password is filled from the one saved for that network; "From this computer"
// asks NetworkManager for the one this computer keeps. Only for the PiStorm target; the password
// is shown masked and never logged.
class WiFiRows : public SectionView {
    Q_OBJECT
public:
    explicit WiFiRows(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

    QLineEdit* nameField() const { return name_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* fromThisComputerButton() const { return fromComputer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLineEdit* name_;
    QWidget* passwordRow_;
    QLineEdit* password_;
    QPushButton* fromComputer_;
    QTimer savedPasswordLookup_;
    QString keyedName_;
};

} // namespace Orvane
