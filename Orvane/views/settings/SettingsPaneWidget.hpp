#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/settings/SettingBinding.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace Orvane {

class SecretStore;
class SoftwareUpdater;
class UserDefaults;

// What the panes of the Settings window work on.
struct SettingsContext {
    UserDefaults* defaults = nullptr;
    SecretStore* secrets = nullptr;     // the Remote Access tokens; none hides them
    SoftwareUpdater* updater = nullptr; // the automatic update checks; none disables the switch
    FileDialogs* dialogs = nullptr;     // the "Choose" buttons; none disables them
    QString assetsFolderInUse;          // what the program read at its start
};

// One pane: a column of sections whose controls follow the user defaults. Controls are filled
// with their signals blocked, so showing a pane never writes; each user edit writes its one key.
class SettingsPaneWidget : public QWidget {
    Q_OBJECT
public:
    SettingsPaneWidget(SettingsContext context, QWidget* parent = nullptr);

    // Reads every control's key again and updates notes, markers and enabled states.
    void refresh();

protected:
    UserDefaults& defaults() const { return *context_.defaults; }
    const SettingsContext& context() const { return context_; }

    // A group box titled with the symbol and the title in a headline font; its rows stand 12
    // points apart, aligned to the leading edge, 4 points below the title.
    QVBoxLayout* addSection(const char* title, const char* symbol);
    // A check box bound to `setting`, its object name the key, and the explanation under it.
    QCheckBox* addToggle(QVBoxLayout* section, const BoolSetting& setting, const char* title,
                         const QString& explanation = {});
    // A single-line field bound to `setting`, every edit stored as typed.
    QLineEdit* boundField(const TextSetting& setting, const QString& placeholder);
    // A field for a whole number: text that is not one is marked and not stored. `shown` gives the
    // value the field shows, when it is not the setting's own reading.
    QLineEdit* boundNumberField(const WholeSetting& setting, std::function<int64_t()> shown = {});
    // A pop-up of (shown text, stored text) choices bound to `setting`; a stored text that is no
    // choice shows `unknownIndex` without writing it.
    QComboBox* boundChoice(const TextSetting& setting,
                           const std::vector<std::pair<QString, QString>>& choices, int unknownIndex = -1);

    // The title over the stored path (or the placeholder, greyed), cut in the middle when long;
    // "Choose" opens `request`, the reset button stores the empty text and is disabled while empty.
    void addPathRow(QVBoxLayout* section, const TextSetting& setting, const char* title,
                    const char* placeholder, const char* resetTitle, const OpenPanelRequest& request,
                    const QString& explanation);

    // Run on every refresh, after the controls: notes, markers, enabled states.
    void onRefresh(std::function<void()> update);

    static QLabel* caption(const QString& text);
    static QLabel* warning(const QString& text);
    static QFrame* divider();
    void finish();

private:
    SettingsContext context_;
    QVBoxLayout* column_;
    std::vector<std::function<void()>> refreshers_;
};

} // namespace Orvane
