#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/inputs/InstallMediaModel.hpp"
#include "Orvane/core/inputs/ROMValidator.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"

class QCheckBox;
class QLabel;
class QPushButton;

namespace Orvane {

class BuildScreenContext;
class SelectableValueBox;

// The rows every view of the build screen shares, in the main window and in the guided build
// alike. Each is a widget made once and set again in place.

// A path as the user reads it: the file name bytes decoded as the system names files; the path in
// the configuration keeps its bytes.
QString pathText(const std::filesystem::path& path);

// Shows the shared open panel for one file (never a folder) and hands the chosen file to `onPick`;
// cancelling calls nothing, and so does a choice made after `owner` (the widget whose `onPick` it
// is; none for one that needs no widget) went away meanwhile. The panel starts in the folder of `current`
// when there is one and offers only files with one of `allowedExtensions` (in any letter case) when any are
// given.
void chooseURL(BuildScreenContext& context, QObject* owner, const QString& title, const QString& message,
               const std::optional<std::filesystem::path>& current,
               const std::vector<std::string>& allowedExtensions,
               std::function<void(const std::filesystem::path&)> onPick);
// The same for one folder, starting in `current` itself.
void chooseFolder(BuildScreenContext& context, QObject* owner, const QString& title, const QString& message,
                  const std::optional<std::filesystem::path>& current,
                  std::function<void(const std::filesystem::path&)> onPick);

// A chosen file or folder with its buttons: the value box (title, value or placeholder), a
// "choose" button 110 points wide and, when a clear action is given, "Clear". While the build
// screen is busy both buttons are disabled; "Clear" also while there is no path. The whole row
// can be switched off (setRowEnabled) while the user-files folder supplies its file.
class FilePickerRow : public QWidget {
    Q_OBJECT
public:
    FilePickerRow(BuildScreenContext& context, const QString& title, const QString& placeholder,
                  const QString& chooseTitle, std::function<void()> choose, std::function<void()> clear = {},
                  QWidget* parent = nullptr, const char* objectName = nullptr);

    void setPath(const std::optional<QString>& path);
    void setPath(const std::optional<std::filesystem::path>& path);
    void setTitle(const QString& title);
    QString title() const;
    void setRowEnabled(bool enabled);

    SelectableValueBox* valueBox() const { return box_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* clearButton() const { return clear_; }

private:
    void updateButtons();

    BuildScreenContext& context_;
    QLabel* title_;
    SelectableValueBox* box_;
    QPushButton* choose_;
    QPushButton* clear_ = nullptr;
    bool hasPath_ = false;
};

// The badge of a Boing Bag update file: a coloured mark and "Missing", "Present" or "Verified".
class FileStatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit FileStatusBadge(QWidget* parent = nullptr, const char* objectName = nullptr);
    void setStatus(OrvaneCore::InstallMediaStatus status);
    QString text() const;

private:
    QLabel* icon_;
    QLabel* label_;
    std::optional<OrvaneCore::InstallMediaStatus> status_;
};

// The result of the last Kickstart ROM check: a mark coloured by the result and its summary.
class ROMValidationRow : public QWidget {
    Q_OBJECT
public:
    explicit ROMValidationRow(QWidget* parent = nullptr, const char* objectName = "romValidationRow");
    void setResult(const OrvaneCore::ROMValidationResult& result);
    QString text() const;

private:
    QLabel* icon_;
    QLabel* summary_;
};

// Under the output image path while the name is the user's own: the note and "Use automatic
// name", which goes back to the automatic name.
class OutputNameField : public SectionView {
    Q_OBJECT
public:
    explicit OutputNameField(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QPushButton* useAutomatic_;
};

// What the last check of the install CD image found: a mark, the summary and the detected
// version in blue. Hidden while nothing was checked.
class InstallMediaLabel : public SectionView {
    Q_OBJECT
public:
    explicit InstallMediaLabel(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    QLabel* icon_;
    QLabel* summary_;
    QLabel* version_;
};

// The community-tools switch of the simple software panel and the guided build: the optional
// catalogue packages the hardware allows and the installed rules can install, on or off at once;
// its note names them.
class CommunityToolsToggle : public SectionView {
    Q_OBJECT
public:
    explicit CommunityToolsToggle(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;

private:
    // What the switch's packages are worked out from: the offered list and where the package
    // rules are read from.
    struct Inputs {
        SoftwareSelection::ShownPackagesInputs packages;
        std::optional<std::filesystem::path> assetsRoot;
        bool operator==(const Inputs&) const = default;
    };
    QCheckBox* toggle_;
    QLabel* note_;
    // The packages the switch covers, worked out again only when what they come from changes:
    // the package list is the dearest thing the switch reads.
    std::optional<std::pair<Inputs, SoftwareSelection::CommunityTools>> tools_;
};

} // namespace Orvane
