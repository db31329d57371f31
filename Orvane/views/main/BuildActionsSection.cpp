/*
 * Lays out the build buttons, the status word and the error lines, and keeps them in step with the
 * model. A model change runs refresh(), which takes texts, visibility and enabled states from
 * buildActionsState(), so the widgets hold no rules of their own about when a build may start.
 * Build and "Use Built Image" call the view model directly, while the profile buttons open a file
 * panel first and act in its callback.
 */
#include "Orvane/views/main/BuildActionsSection.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildActionRules.hpp"
#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/model/Localization.hpp"

namespace Orvane {

namespace {

// Works on a copy of the palette and sets it back, changing just the role a label draws its text
// with.
void makeRed(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(215, 0, 21));
    label->setPalette(palette);
}

} // namespace

// The `loadProfile` callback is kept as applyProfile_, because loadProfile_ is the button. The
// context is held by reference and must outlive the section.
BuildActionsSection::BuildActionsSection(BuildScreenContext& context,
                                         std::function<void(const std::filesystem::path&)> loadProfile,
                                         QWidget* parent)
    : QWidget(parent), context_(context), applyProfile_(std::move(loadProfile)),
      build_(new QPushButton(this)), useBuiltImage_(new QPushButton(uiText("Use Built Image"), this)),
      saveProfile_(new QPushButton(uiText("Save Profile"), this)),
      loadProfile_(new QPushButton(uiText("Load Profile"), this)), status_(new QLabel(this)),
      error_(new QLabel(this)),
      layoutNote_(new QLabel(uiText("Fix partition layout errors before building."), this)) {
    setObjectName("buildActions");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    build_->setObjectName("build");
    build_->setDefault(true);
    useBuiltImage_->setObjectName("useBuiltImage");
    saveProfile_->setObjectName("saveProfile");
    loadProfile_->setObjectName("loadProfile");
    status_->setObjectName("buildStatus");
    row->addWidget(build_);
    row->addWidget(useBuiltImage_);
    row->addWidget(saveProfile_);
    row->addWidget(loadProfile_);
    row->addStretch(1);
    row->addWidget(status_);
    column->addLayout(row);
    error_->setObjectName("buildError");
    error_->setWordWrap(true);
    // Plain text keeps characters such as "<" in a message from being read as markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    makeRed(error_);
    column->addWidget(error_);
    layoutNote_->setObjectName("layoutNote");
    QFont caption = layoutNote_->font();
    // Scales the label's own size: 10 points become 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    layoutNote_->setFont(caption);
    makeRed(layoutNote_);
    column->addWidget(layoutNote_);

    // The two lambdas below keep this reference, so the view model must stay the same object while
    // the section can be clicked; refresh() asks the context for it anew.
    MainViewModel& vm = context_.vm();
    connect(build_, &QPushButton::clicked, this, [&vm] { vm.build(false); });
    connect(useBuiltImage_, &QPushButton::clicked, this, [&vm] { vm.useBuiltImage(); });
    connect(saveProfile_, &QPushButton::clicked, this, &BuildActionsSection::chooseProfileToSave);
    connect(loadProfile_, &QPushButton::clicked, this, &BuildActionsSection::chooseProfileToLoad);
    connect(&context_, &BuildScreenContext::modelChanged, this, &BuildActionsSection::refresh);
    refresh();
}

void BuildActionsSection::refresh() {
    const auto state = buildActionsState(
        context_.vm(), BuildScreenSettings::buildDestination(context_.defaults()), context_.uiMode());
    build_->setText(QString::fromStdString(state.buildTitle));
    build_->setEnabled(state.buildEnabled);
    useBuiltImage_->setVisible(state.useBuiltImageShown);
    useBuiltImage_->setEnabled(state.useBuiltImageEnabled);
    saveProfile_->setVisible(state.profileButtonsShown);
    loadProfile_->setVisible(state.profileButtonsShown);
    status_->setVisible(state.statusWord.has_value());
    // The text is emptied along with hiding the label, so an old word does not linger in it.
    status_->setText(state.statusWord ? QString::fromStdString(*state.statusWord) : QString());
    QPalette palette = status_->palette();
    // The colour is set on both outcomes, so the red of a failure goes away again with the next
    // state that is not one.
    palette.setColor(QPalette::WindowText,
                     state.statusIsFailure ? QColor(215, 0, 21) : palette.color(QPalette::PlaceholderText));
    status_->setPalette(palette);
    error_->setVisible(state.errorLine.has_value());
    error_->setText(state.errorLine ? QString::fromStdString(*state.errorLine) : QString());
    // Only the presence of the note counts here; its wording was set in the constructor.
    layoutNote_->setVisible(state.layoutNote.has_value());
}

// Without file dialogs in the context the click does nothing.
void BuildActionsSection::chooseProfileToSave() {
    FileDialogs* dialogs = context_.dialogs();
    if (!dialogs)
        return;
    // The panel may answer after the view model is gone, and the pointer is then null. The section
    // itself is not captured, so the save does not depend on it still existing.
    QPointer<MainViewModel> vm(&context_.vm());
    dialogs->showSavePanel(
        {ProfilePanelSettings::nameFilter, ProfilePanelSettings::proposedFileName, std::nullopt, {}, {}},
        [vm](const std::optional<std::filesystem::path>& chosen) {
            if (vm && chosen)
                vm->saveProfile(*chosen);
        });
}

void BuildActionsSection::chooseProfileToLoad() {
    FileDialogs* dialogs = context_.dialogs();
    if (!dialogs)
        return;
    OpenPanelRequest request;
    request.nameFilter = ProfilePanelSettings::nameFilter;
    request.title = BuildKit::localized("Load Profile");
    // Here the section is guarded instead, because the callback to run is its member: once the
    // section is gone, the choice is dropped. `self` has to be tested before applyProfile_ is read
    // through it.
    QPointer<BuildActionsSection> self(this);
    dialogs->showOpenPanel(request, [self](const std::optional<std::filesystem::path>& chosen) {
        if (self && chosen && self->applyProfile_)
            self->applyProfile_(*chosen);
    });
}

} // namespace Orvane
