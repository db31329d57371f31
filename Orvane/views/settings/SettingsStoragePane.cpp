/*
 * Builds the settings pane for card sizes, card writing and partition name prefixes. The
 * constructor adds three sections from top to bottom, the last through addPrefixRows, and then
 * calls finish. Nothing is cached here: edits go to the user defaults, and refresh callbacks read
 * them back into the widgets. The prefix fields have their own store and refresh code, because
 * their text is cleaned when stored and so can differ from what was typed.
 */
#include "Orvane/views/settings/SettingsStoragePane.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/model/PartitionNaming.hpp"

namespace Orvane {

using BuildKit::TargetPlatform;
namespace Naming = BuildKit::PartitionNamingDefaults;

SettingsStoragePane::SettingsStoragePane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    QVBoxLayout* reduction = addSection("SD Card Size Reduction", "sdcard");
    auto* form = new QFormLayout;
    // Presets without a reduction key have nothing to store and get no row, so the number of
    // fields follows the preset table.
    for (const SizePresetInfo& info : sizePresets()) {
        if (!info.reductionKey)
            continue;
        // Copied out of the loop variable because the field's callback runs long after the loop
        // has ended.
        const SizePreset preset = info.preset;
        // The field shows what the preset applies, which ignores a stored value that is no number.
        QLineEdit* field = boundNumberField(WholeSetting{info.reductionKey, info.defaultReductionMB},
                                            [this, preset] { return sizeReductionMB(preset, defaults()); });
        form->addRow(sizePresetLabel(preset), field);
    }
    reduction->addLayout(form);
    reduction->addWidget(caption(
        uiText("Megabytes (of 1,000,000 bytes) an image stays below the card size when a size preset is "
               "chosen, so the image fits cards that are a little smaller than they say.")));

    using namespace StoragePaneSettings;
    QVBoxLayout* writing = addSection("Card Writing", "externaldrive.badge.checkmark");
    addToggle(writing, confirmCardWrite, "Ask before writing to a card",
              uiText("Names the card, its size and its device before anything is written to it."));
    addToggle(writing, cardWriteFull, "Write every byte (exact copy)",
              uiText("Also writes the empty parts of the image. Off: only the parts that hold data are "
                     "written, which is much faster on a large card."));
    addToggle(writing, cardWriteVerify, "Verify after writing",
              uiText("Reads the card back and compares it with the image. The build screen's check box "
                     "is the same setting."));

    addPrefixRows(addSection("Partition Device Names", "internaldrive"));
    // Comes last, once every section and refresh callback has been added.
    finish();
}

// Adds one row per platform: the prefix field, a live example and a Reset button. The row's
// widgets are tied together by a refresh callback, which redraws all three from the stored prefix.
void SettingsStoragePane::addPrefixRows(QVBoxLayout* section) {
    auto* form = new QFormLayout;
    const std::pair<TargetPlatform, const char*> platforms[] = {
        {TargetPlatform::pistorm, "PiStorm"},
        {TargetPlatform::classic, "Classic Amiga"},
        {TargetPlatform::emulator, "Emulators"},
    };
    for (const auto& [platform, title] : platforms) {
        // The defaults key doubles as the field's object name, and the example and the button add
        // a suffix to it. Changing the key therefore renames the widgets too.
        const QString key = QString::fromStdString(Naming::userDefaultsKey(platform));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* field = new QLineEdit(this);
        field->setObjectName(key);
        field->setMaximumWidth(140);
        field->setPlaceholderText(QString::fromStdString(Naming::builtInPrefix(platform)));
        auto* example = new QLabel(this);
        example->setObjectName(key + QStringLiteral(".example"));
        example->setForegroundRole(QPalette::PlaceholderText);
        auto* reset = new QPushButton(uiText("Reset"), this);
        reset->setObjectName(key + QStringLiteral(".reset"));
        row->addWidget(field);
        row->addWidget(example, 1);
        row->addWidget(reset);
        form->addRow(uiText(title), row);

        // Stored cleaned when the user is done with the field, so a half-typed name is never
        // stored and a number typed at its end does not vanish while typing.
        const TargetPlatform p = platform;
        // Leaving the field without typing also ends an edit, so only text the user changed is
        // stored. Otherwise just passing through would store the built-in prefix as if it had been
        // chosen.
        connect(field, &QLineEdit::editingFinished, this, [this, field, p] {
            if (field->isModified())
                Naming::storePrefix(field->text().toStdString(), p, defaults());
            // Must come before refresh(), which leaves a modified field alone. With the flag
            // cleared, the field takes over the cleaned text: by the rule in the caption below, a
            // typed SDH2 comes back as SDH.
            field->setModified(false);
            refresh();
        });
        // Changes only the setting. The field, the example and the button's own state are brought
        // up to date by the callback below.
        connect(reset, &QPushButton::clicked, this, [this, p] { Naming::resetPrefix(p, defaults()); });
        onRefresh([this, field, example, reset, p, key] {
            const QString prefix = QString::fromStdString(Naming::prefix(p, defaults()));
            // Text still being typed is kept, even if another setting triggers the refresh. Equal
            // text is not set again, since setText would move the cursor to the end.
            if (!field->isModified() && field->text() != prefix) {
                const QSignalBlocker quiet(field);
                field->setText(prefix);
            }
            // A prefix of DH reads "Partitions DH0, DH1, …". Both places are filled by one arg
            // call, so the first text is not searched for the second marker.
            example->setText(uiText("Partitions %1, %2, …").arg(prefix + "0", prefix + "1"));
            // Reset depends on whether a value exists under the key, not on whether the prefix
            // differs from the built-in one.
            reset->setEnabled(defaults().objectForKey(key).has_value());
        });
    }
    section->addLayout(form);
    section->addWidget(
        caption(uiText("The start of the AmigaDOS device names new partitions get, followed by their number. "
                       "Letters and digits only: other characters and digits at the end are dropped.")));
}

} // namespace Orvane
