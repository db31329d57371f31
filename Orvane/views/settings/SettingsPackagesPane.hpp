#pragma once

#include "Orvane/views/settings/SettingsPaneWidget.hpp"

class QLabel;
class QLineEdit;

namespace Orvane {

// The package manager and the community tools every build installs, the download cache and offline
// mode, the user's own packages, and the package repository.
class SettingsPackagesPane : public SettingsPaneWidget {
    Q_OBJECT
public:
    SettingsPackagesPane(SettingsContext context, QWidget* parent = nullptr);

private:
    void addCustomPackages(QVBoxLayout* section);
    void addCustomPackage();
    void showCustomPackages();

    QVBoxLayout* customList_ = nullptr;
    QLineEdit* customName_ = nullptr;
    QLineEdit* customAddress_ = nullptr;
    QLabel* customError_ = nullptr;
    QLabel* customAddressWarning_ = nullptr;
};

} // namespace Orvane
