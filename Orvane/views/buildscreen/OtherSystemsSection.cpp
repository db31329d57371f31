/*
 * Builds the list of systems the card will carry and keeps it in step with the build
 * configuration. The constructor creates the fixed widgets and connects the three buttons, while
 * refresh() fills the parts that vary: the system rows, the warnings and which notes are shown.
 * Imports go out through callbacks held by the context, and a callback that is not set leaves its
 * button disabled. The rows and warnings last drawn are remembered, so a refresh that changes
 * neither leaves their widgets alone. Fitting the image goes through the window model's size
 * preset.
 */
#include "Orvane/views/buildscreen/OtherSystemsSection.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/partitions/ImageSize.hpp"
#include "Orvane/core/partitions/PartitionEditor.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionRows.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

using namespace BuildKit;

// The callback is looked up twice: here, so that no panel opens without an import, and again once
// an image is chosen, because it may have been withdrawn while the panel was open. The context is
// captured by reference and must outlive the panel; `replacing` is captured by value, since the
// caller's object may be gone by then.
void partitionImageChooser(BuildScreenContext& context, const std::optional<Uuid>& replacing) {
    if (!context.partitionImports().importFromImage)
        return;
    chooseURL(
        context, nullptr, uiText("Choose a disk image"),
        uiText("Its Amiga partitions can be copied into the new image. The file itself is not changed."),
        std::nullopt, {"hdf", "img", "hda"}, [&context, replacing](const std::filesystem::path& image) {
            if (const auto& import = context.partitionImports().importFromImage)
                import(image, replacing);
        });
}

OtherSystemsSection::OtherSystemsSection(MainWindowModel& window, QWidget* parent)
    : SectionView(window.context(), parent), window_(window) {
    // The object names set here and on the widgets below are plain identifiers, not text for the
    // user, so they do not go through uiText().
    setObjectName("otherSystemsSection");
    auto* outer = column(this, 0);
    auto* content = new QWidget;
    auto* layout = column(content, 8);
    layout->addWidget(cardTitle(uiText("Other systems on this image"), content));

    // Only the empty container and its layout are made here. refresh() adds the rows, with `list_`
    // as their parent, so hiding `list_` hides them all.
    list_ = new QWidget(content);
    list_->setObjectName("systemRows");
    rows_ = column(list_, 4);
    layout->addWidget(list_);
    warnings_ = new QWidget(content);
    warnings_->setObjectName("kickstartWarnings");
    warningLines_ = column(warnings_, 4);
    layout->addWidget(warnings_);
    editorNote_ =
        captionLabel(uiText("Titles, Kickstart and the other boot menu choices are per partition in the "
                            "partition editor (Advanced mode). Boot menu options: Settings → Build."),
                     content, "otherSystemsEditorNote");
    layout->addWidget(editorNote_);
    emptyNote_ = captionLabel(
        uiText(
            "Add systems from existing images — a distribution such as Coffin or Selvak, or an older card of "
            "yours. The image then starts with a boot menu that asks which system to start; the one this "
            "build "
            "installs comes first. The images you add are not changed."),
        content, "otherSystemsEmptyNote");
    layout->addWidget(emptyNote_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    fromImage_ = new QPushButton(uiText("Add System from Image…"), content);
    fromImage_->setObjectName("addSystemFromImage");
    connect(fromImage_, &QPushButton::clicked, this,
            [this] { partitionImageChooser(context(), std::nullopt); });
    buttons->addWidget(fromImage_);
    fromCard_ = new QPushButton(uiText("Add System from Card…"), content);
    fromCard_->setObjectName("addSystemFromCard");
    // The callback is read from the context at the moment of the click, not when the button is
    // made, so one that is set or replaced later is the one used.
    connect(fromCard_, &QPushButton::clicked, this, [this] {
        if (const auto& pick = context().partitionImports().importFromCard)
            pick(std::nullopt);
    });
    buttons->addWidget(fromCard_);
    fit_ = new QPushButton(uiText("Fit Image to Partitions"), content);
    fit_->setObjectName("fitImageToPartitions");
    fit_->setToolTip(uiText("Sets the image size to what the partitions need, plus the boot menu, the boot "
                            "partition and a little room."));
    connect(fit_, &QPushButton::clicked, this, [this] {
        // The image-size card's own fit: it switches to Custom before it measures, so the Custom
        // margin cannot shrink the fitted image again.
        PartitionEditor editor(vm(), {[this] { return window_.sizePreset(); },
                                      [this](SizePreset preset) { window_.setSizePreset(preset); }});
        ImageSize::fitImageToPartitions(editor);
    });
    buttons->addWidget(fit_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    outer->addWidget(sectionPanel(content, this));
    // Comes last, so that a refresh it brings about finds every widget pointer already set.
    follow();
}

// Each pass sets the buttons, the visibility and the notes outright, but rebuilds rows and
// warnings only when their data differ from what is shown. No part relies on knowing what changed.
void OtherSystemsSection::refresh() {
    const auto& imports = context().partitionImports();
    const QString cardHelp = uiText("Reads the Amiga partitions of an SD or CF card, or of a disk in a USB "
                                    "adapter. The card is only read.");
    fromImage_->setEnabled(bool(imports.importFromImage));
    fromImage_->setToolTip(imports.importFromImage ? QString() : notYetAvailable());
    fromCard_->setEnabled(bool(imports.importFromCard));
    // The card button keeps its explanation in both states; without an import the reason it is
    // disabled follows on a second line. The image button has a tooltip only while disabled.
    fromCard_->setToolTip(imports.importFromCard ? cardHelp : cardHelp + "\n" + notYetAvailable());

    const auto rows = OtherSystems::systemRows(vm().configuration());
    // The list, the editor note and the fit button appear together, and the empty note appears
    // exactly when they do not, so the section is never without content.
    const bool any = !rows.empty();
    setShown(list_, any);
    setShown(editorNote_, any);
    setShown(emptyNote_, !any);
    setShown(fit_, any);
    // Comparing whole rows means that a changed title or subtitle also triggers a rebuild. At the
    // start `shownRows_` is empty, so an empty first result needs no work.
    if (rows != shownRows_) {
        shownRows_ = rows;
        // takeAt() hands the layout item to the caller, and deleting a QWidgetItem does not delete
        // the widget it wraps, so both are deleted here. Without the first delete the old rows
        // would stay on screen as children of `list_`.
        while (QLayoutItem* item = rows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& system : rows) {
            auto* row = new QWidget(list_);
            row->setObjectName(system.isBuiltSystem ? "builtSystemRow" : "otherSystemRow");
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            auto* symbol = new QLabel(row);
            symbol->setFixedWidth(18);
            symbol->setPixmap(tintedSymbol(system.isBuiltSystem ? "hammer" : "externaldrive",
                                           palette().color(QPalette::PlaceholderText)));
            line->addWidget(symbol);
            auto* title = new QLabel(shownText(system.title), row);
            title->setObjectName("systemTitle");
            // A QLabel guesses the format of its text by default. With plain text forced, a title
            // such as "<b>Work</b>" appears as typed instead of turning bold.
            title->setTextFormat(Qt::PlainText);
            line->addWidget(title);
            auto* subtitle = captionLabel(shownText(system.subtitle), row, "systemSubtitle");
            // Keeps each system on a single line; the stretch after it takes the spare width and
            // pushes the remove button to the right edge.
            subtitle->setWordWrap(false);
            line->addWidget(subtitle);
            line->addStretch(1);
            // The system the build installs gets no remove button, since only systems copied from
            // an image can be taken off.
            if (!system.isBuiltSystem) {
                auto* remove = new QToolButton(row);
                remove->setObjectName("takeSystemOff");
                remove->setAutoRaise(true);
                remove->setIcon(QIcon(tintedSymbol("minus.circle", errorColour(), 16)));
                remove->setToolTip(uiText("Take this system off the image"));
                // The path is copied for the click handler, because `system` refers to an element
                // of the local `rows`, which is gone when refresh() returns. A system is
                // identified by its image path, not by its position in the list.
                const std::string imagePath = system.imagePath;
                connect(remove, &QToolButton::clicked, this, [this, imagePath] {
                    OtherSystems::takeSystemOff(vm(), imagePath, context().defaults());
                });
                line->addWidget(remove);
            }
            rows_->addWidget(row);
        }
    }

    // Warnings are asked for only when there are systems to list and a source for them is set.
    // Otherwise the list is empty, which hides the container and clears lines left from before.
    const auto warnings = any && imports.kickstartWarnings
                              ? OtherSystems::kickstartWarningLines(imports.kickstartWarnings())
                              : std::vector<std::string>{};
    setShown(warnings_, !warnings.empty());
    // Compared apart from the rows, so a new Kickstart warning does not rebuild the system list,
    // nor a changed system the warnings.
    if (warnings != shownWarnings_) {
        shownWarnings_ = warnings;
        while (QLayoutItem* item = warningLines_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& warning : warnings) {
            auto* note =
                new SymbolNote("exclamationmark.triangle", shownText(warning), warnings_, "kickstartWarning");
            note->setColour(warningColour());
            warningLines_->addWidget(note);
        }
    }
}

} // namespace Orvane
