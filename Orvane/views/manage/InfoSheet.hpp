#pragma once

#include <QDialog>

#include "Orvane/core/manage/ManageTypes.hpp"

namespace Orvane {

// What is known about one package: name and identifier, category, version, what it needs,
// whether it installs here, its archive and its description. "Done" closes it.
class InfoSheet : public QDialog {
    Q_OBJECT
public:
    InfoSheet(const ManagePackageInfo& info, QWidget* parent = nullptr);
};

} // namespace Orvane
