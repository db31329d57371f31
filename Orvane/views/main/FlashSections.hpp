#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace Orvane {

class BuildScreenContext;
class SelectableValueBox;

// The three cards of the flash-existing mode, shown instead of the option groups: the image to
// write, the target disk, and the write itself.

// "Select image to flash": the chosen image and its chooser.
class FlashExistingSection : public QWidget {
    Q_OBJECT
public:
    explicit FlashExistingSection(BuildScreenContext& context, QWidget* parent = nullptr);
    SelectableValueBox* imageBox() const { return image_; }
    QPushButton* chooseButton() const { return choose_; }
    void refresh();

private:
    BuildScreenContext& context_;
    SelectableValueBox* image_;
    QPushButton* choose_;
};

// "Select target disk (will be erased)": the disk list with "— Select —" for none, refreshing it,
// the external-only filter and the last error of the flash flow.
class DiskPickerSection : public QWidget {
    Q_OBJECT
public:
    explicit DiskPickerSection(BuildScreenContext& context, QWidget* parent = nullptr);
    QComboBox* diskPicker() const { return picker_; }
    QPushButton* refreshButton() const { return refresh_; }
    QCheckBox* onlyExternalToggle() const { return onlyExternal_; }
    QLabel* errorLine() const { return error_; }
    void refresh();

private:
    BuildScreenContext& context_;
    QComboBox* picker_;
    QPushButton* refresh_;
    QCheckBox* onlyExternal_;
    QLabel* error_;
    bool updating_ = false;
};

// "Write image": starts and cancels the write.
class WriteSection : public QWidget {
    Q_OBJECT
public:
    explicit WriteSection(BuildScreenContext& context, QWidget* parent = nullptr);
    QPushButton* writeButton() const { return write_; }
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* spinner() const { return spinner_; }
    void refresh();

private:
    BuildScreenContext& context_;
    QPushButton* write_;
    QPushButton* cancel_;
    QProgressBar* spinner_;
};

} // namespace Orvane
