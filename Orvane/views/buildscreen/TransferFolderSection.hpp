#pragma once

#include "Orvane/views/buildscreen/SectionView.hpp"

class QLineEdit;

namespace Orvane {

class ChoiceBox;
class FilePickerRow;

// Advanced mode only: a host folder copied into the Transfer drawer of a chosen partition, and a
// WHDLoad games collection installed into a games drawer. While a build runs the buttons and the
// pickers are disabled; the drawer name stays editable.
class TransferFolderSection : public SectionView {
    Q_OBJECT
public:
    explicit TransferFolderSection(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QWidget* transferCard_;
    QLabel* transferBlankNote_;
    QWidget* transferRows_;
    FilePickerRow* transferFolder_;
    ChoiceBox* transferTarget_;
    QWidget* gamesCard_;
    QLabel* gamesBlankNote_;
    QWidget* gamesRows_;
    FilePickerRow* gamesFolder_;
    QWidget* gamesDetails_;
    ChoiceBox* gamesTarget_;
    QLineEdit* drawerName_;
};

} // namespace Orvane
