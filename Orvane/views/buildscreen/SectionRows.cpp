/*
 * Builds the rows of the build screen and the helpers that open its file panels. chooseURL and
 * chooseFolder each fill a request and pass it to showPanel, which hands the chosen path back
 * through onPick. The plain QWidget rows show what their setters were last given, while the
 * SectionView rows read the view model again in refresh(). Those SectionView constructors call
 * follow() as their last step, because it runs refresh() at once on the widgets made before it.
 */
#include "Orvane/views/buildscreen/SectionRows.hpp"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MediaSectionRules.hpp"
#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

namespace fs = std::filesystem;
using OrvaneCore::InstallMediaStatus;
using OrvaneCore::ROMValidationResult;

QString pathText(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

namespace {

// Both choosers end here. A context without dialogs opens nothing, and onPick is then never
// called.
void showPanel(BuildScreenContext& context, QObject* owner, OpenPanelRequest request,
               std::function<void(const fs::path&)> onPick) {
    FileDialogs* dialogs = context.dialogs();
    if (!dialogs)
        return;
    // A section or page is rebuilt when the mode or the platform changes: one rebuilt while its
    // panel was open must not be handed the choice.
    dialogs->showOpenPanel(request, [guarded = owner != nullptr, alive = QPointer<QObject>(owner),
                                     onPick = std::move(onPick)](const std::optional<fs::path>& chosen) {
        // A QPointer reads null both for an owner that was never given and for one deleted since,
        // so `guarded` tells them apart. With no owner the pick goes through; with an owner
        // destroyed while the panel was open, guarded is true, alive is null and the pick is
        // dropped.
        if (chosen && (!guarded || alive))
            onPick(*chosen);
    });
}

QHBoxLayout* markRow(QWidget* owner) {
    auto* row = new QHBoxLayout(owner);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(6);
    return row;
}

} // namespace

void chooseURL(BuildScreenContext& context, QObject* owner, const QString& title, const QString& message,
               const std::optional<fs::path>& current, const std::vector<std::string>& allowedExtensions,
               std::function<void(const fs::path&)> onPick) {
    OpenPanelRequest request;
    request.title = title.toStdString();
    request.message = message.toStdString();
    // A bare name such as "disk.iso" has no parent path, so the request then keeps its default
    // start folder.
    if (current && current->has_parent_path())
        request.startFolder = current->parent_path();
    // Builds one space-separated pattern list: "iso", "", "img" gives "*.iso *.img". The separator
    // depends on the filter being empty, not on the index, so a skipped empty entry at the front
    // leaves no leading space. With no usable extension the filter stays empty.
    for (const auto& extension : allowedExtensions)
        if (!extension.empty())
            request.nameFilter += (request.nameFilter.empty() ? "*." : " *.") + extension;
    showPanel(context, owner, std::move(request), std::move(onPick));
}

void chooseFolder(BuildScreenContext& context, QObject* owner, const QString& title, const QString& message,
                  const std::optional<fs::path>& current, std::function<void(const fs::path&)> onPick) {
    OpenPanelRequest request;
    request.choosesFolder = true;
    request.title = title.toStdString();
    request.message = message.toStdString();
    request.startFolder = current;
    showPanel(context, owner, std::move(request), std::move(onPick));
}

// ---- file picker row ----

FilePickerRow::FilePickerRow(BuildScreenContext& context, const QString& title, const QString& placeholder,
                             const QString& chooseTitle, std::function<void()> choose,
                             std::function<void()> clear, QWidget* parent, const char* objectName)
    : QWidget(parent), context_(context) {
    if (objectName)
        setObjectName(objectName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The title stands over the value, as the value box would show it, and can change later.
    auto* valueColumn = new QVBoxLayout;
    valueColumn->setSpacing(4);
    title_ = new QLabel(title, this);
    title_->setObjectName("pickerTitle");
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(scaledFont(title_->font(), 0.85));
    title_->setForegroundRole(QPalette::PlaceholderText);
    title_->setVisible(!title.isEmpty());
    valueColumn->addWidget(title_);
    box_ = selectableValueBox({}, std::nullopt, placeholder, this);
    valueColumn->addWidget(box_);
    // The stretch gives the free width to the value column, so the buttons keep their own size at
    // the end of the row.
    row->addLayout(valueColumn, 1);
    choose_ = new QPushButton(chooseTitle, this);
    choose_->setObjectName("choose");
    choose_->setFixedWidth(110);
    // `choose` is called unchecked, so the caller must pass a real function: an empty
    // std::function throws when called.
    connect(choose_, &QPushButton::clicked, this, [choose = std::move(choose)] { choose(); });
    row->addWidget(choose_);
    // Without a clear action no button is made and clear_ stays null; clearButton() then returns
    // null, and updateButtons() tests for it.
    if (clear) {
        clear_ = new QPushButton(uiText("Clear"), this);
        clear_->setObjectName("clear");
        connect(clear_, &QPushButton::clicked, this, [clear = std::move(clear)] { clear(); });
        row->addWidget(clear_);
    }
    connect(&context_, &BuildScreenContext::busyChanged, this, &FilePickerRow::updateButtons);
    // The signal reports only later changes, so the first state is set by hand. hasPath_ is still
    // false here, so "Clear" starts disabled.
    updateButtons();
}

void FilePickerRow::setPath(const std::optional<QString>& path) {
    hasPath_ = path.has_value();
    // The first test is true when the box is in the wrong mode: a placeholder while there is a
    // path, or a value while there is none. The second catches a path that differs from the one
    // shown. Setting the same path again, or none twice, leaves the box untouched.
    if (box_->showsPlaceholder() == hasPath_ || (path && box_->text() != *path))
        box_->setValue(path);
    updateButtons();
}

void FilePickerRow::setPath(const std::optional<fs::path>& path) {
    // Spelling out optional<QString> gives both branches one type and selects the text overload
    // above, not this one again.
    setPath(path ? std::optional<QString>(pathText(*path)) : std::nullopt);
}

void FilePickerRow::setTitle(const QString& title) {
    setLabelText(title_, title);
    setShown(title_, !title.isEmpty());
}

QString FilePickerRow::title() const {
    return title_->text();
}

void FilePickerRow::setRowEnabled(bool enabled) {
    // Asks for the row's own state, leaving its parent out. isEnabled() would read false under a
    // disabled parent, so a request to disable the row would be skipped and the row would come
    // back enabled with the parent.
    if (isEnabledTo(parentWidget()) != enabled)
        setEnabled(enabled);
}

// Runs after every setPath() and every busy change. In a row switched off by setRowEnabled() the
// buttons stay disabled whatever is set here, since Qt keeps the children of a disabled widget
// disabled.
void FilePickerRow::updateButtons() {
    const bool busy = context_.isBusy();
    choose_->setEnabled(!busy);
    if (clear_)
        clear_->setEnabled(hasPath_ && !busy);
}

// ---- badges and marks ----

FileStatusBadge::FileStatusBadge(QWidget* parent, const char* objectName)
    : QWidget(parent), icon_(new QLabel(this)), label_(new QLabel(this)) {
    if (objectName)
        setObjectName(objectName);
    auto* row = markRow(this);
    row->addWidget(icon_);
    label_->setForegroundRole(QPalette::PlaceholderText);
    label_->setFont(scaledFont(label_->font(), 0.85));
    row->addWidget(label_);
    row->addStretch(1);
    // status_ is still empty and so equals no status; this first call therefore passes the early
    // return in setStatus() and draws the mark and text.
    setStatus(InstallMediaStatus::missing);
}

void FileStatusBadge::setStatus(InstallMediaStatus status) {
    if (status_ == status)
        return;
    status_ = status;
    switch (status) {
    case InstallMediaStatus::missing:
        icon_->setPixmap(tintedSymbol("xmark.circle.fill", errorColour()));
        break;
    // Present and verified share the tick; only the colour and the text tell them apart.
    case InstallMediaStatus::present:
        icon_->setPixmap(tintedSymbol("checkmark.circle.fill", cautionColour()));
        break;
    case InstallMediaStatus::verified:
        icon_->setPixmap(tintedSymbol("checkmark.circle.fill", successColour()));
        break;
    }
    label_->setText(shownText(MediaSectionRules::statusBadgeText(status)));
}

QString FileStatusBadge::text() const {
    return label_->text();
}

// Starts with an empty mark and summary, which stay so until the first setResult().
ROMValidationRow::ROMValidationRow(QWidget* parent, const char* objectName)
    : QWidget(parent), icon_(new QLabel(this)), summary_(captionLabel({}, this, "romSummary")) {
    if (objectName)
        setObjectName(objectName);
    auto* row = markRow(this);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(summary_, 1);
}

void ROMValidationRow::setResult(const ROMValidationResult& result) {
    using Kind = ROMValidationResult::Kind;
    switch (result.kind) {
    case Kind::knownGood:
        icon_->setPixmap(tintedSymbol("checkmark.circle.fill", successColour()));
        break;
    case Kind::knownEncrypted:
        icon_->setPixmap(tintedSymbol("lock.circle.fill", errorColour()));
        break;
    // A recognised header gets the tick in the caution colour, which sets it apart from the
    // success colour of a known good ROM.
    case Kind::headerRecognized:
        icon_->setPixmap(tintedSymbol("checkmark.circle.fill", cautionColour()));
        break;
    case Kind::unknownHash:
        icon_->setPixmap(tintedSymbol("questionmark.circle.fill", cautionColour()));
        break;
    // Both failures share one mark, so only the summary can say which of them it was.
    case Kind::tooLarge:
    case Kind::unreadable:
        icon_->setPixmap(tintedSymbol("xmark.circle.fill", errorColour()));
        break;
    }
    setLabelText(summary_, shownText(result.summary()));
}

QString ROMValidationRow::text() const {
    return summary_->text();
}

// ---- output name ----

OutputNameField::OutputNameField(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("outputNameField");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The note takes the row's free width, so it wraps only when the row is too narrow for it.
    row->addWidget(captionLabel(uiText("Custom name — it no longer follows the build settings."), this,
                                "customNameNote"),
                   1);
    useAutomatic_ = new QPushButton(uiText("Use automatic name"), this);
    useAutomatic_->setObjectName("useAutomaticName");
    useAutomatic_->setFlat(true);
    useAutomatic_->setCursor(Qt::PointingHandCursor);
    useAutomatic_->setFont(scaledFont(useAutomatic_->font(), 0.85));
    setTextColour(useAutomatic_, accentColour());
    connect(useAutomatic_, &QPushButton::clicked, this, [this] { vm().useAutomaticOutputName(); });
    row->addWidget(useAutomatic_);
    // refresh() hides and shows this row itself, so it must also run while the row is hidden;
    // otherwise nothing would bring it back.
    follow(true);
}

void OutputNameField::refresh() {
    // Both conditions must hold: a custom name with no output image path still leaves the row
    // hidden.
    setShown(this, !vm().outputNameIsAuto() && vm().sectionOutput().builtImageURL.has_value());
    useAutomatic_->setEnabled(!context().isBusy());
}

// ---- install media label ----

InstallMediaLabel::InstallMediaLabel(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent), icon_(new QLabel(this)), summary_(captionLabel({}, this, "mediaSummary")),
      version_(captionLabel({}, this, "mediaVersion")) {
    setObjectName("installMediaLabel");
    auto* row = markRow(this);
    row->addWidget(icon_);
    // captionLabel() turns wrapping on; here the summary and version stay on one line each, and
    // the stretch at the end takes the spare width.
    summary_->setWordWrap(false);
    row->addWidget(summary_);
    version_->setWordWrap(false);
    // captionLabel() draws with the placeholder role, so the role is changed before the colour is
    // set, as SymbolNote::setColour() does.
    version_->setForegroundRole(QPalette::WindowText);
    setTextColour(version_, accentColour());
    row->addWidget(version_);
    row->addStretch(1);
    follow(true);
}

void InstallMediaLabel::refresh() {
    const auto& result = vm().mediaValidationResult();
    // Hidden before the early return, because the code below needs a result to read. The old mark
    // and texts stay in place unseen until the next result replaces them.
    setShown(this, result.has_value());
    if (!result)
        return;
    const auto label = MediaSectionRules::installMediaLabel(*result, vm().detectedAmigaOSVersion());
    using Icon = MediaSectionRules::InstallMediaLabel::Icon;
    switch (label.icon) {
    case Icon::known:
        icon_->setPixmap(tintedSymbol("checkmark.circle.fill", successColour()));
        break;
    case Icon::unknown:
        icon_->setPixmap(tintedSymbol("questionmark.circle.fill", cautionColour()));
        break;
    case Icon::refused:
        icon_->setPixmap(tintedSymbol("xmark.circle.fill", errorColour()));
        break;
    }
    setLabelText(summary_, shownText(label.summary));
    // A missing version clears the label as well as hiding it, so no earlier version text remains
    // in it.
    setLabelText(version_, shownText(label.version.value_or("")));
    setShown(version_, label.version.has_value());
}

// ---- community tools ----

CommunityToolsToggle::CommunityToolsToggle(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("communityTools");
    auto* layout = column(this, 4);
    toggle_ = new QCheckBox(uiText("Install optional community packages"), this);
    toggle_->setObjectName("communityToolsSwitch");
    // Listens to clicked, which Qt sends for the user's clicks but not for setChecked(). The
    // setChecked() in refresh() therefore never writes back to the model.
    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        SoftwareSelection::setCommunityTools(vm(), on);
        refreshAfterEdit(); // an empty set changes nothing, and the switch reads off again
    });
    layout->addWidget(toggle_);
    note_ = captionLabel({}, this, "communityToolsNote");
    layout->addWidget(note_);
    // Unlike the two views above, this one does not decide its own visibility, so a refresh missed
    // while hidden can wait for the next showEvent().
    follow();
}

void CommunityToolsToggle::refresh() {
    Inputs inputs{SoftwareSelection::shownPackagesInputs(vm()), vm().sectionMedia().assetsRootURL};
    // True on the first refresh, when nothing is kept yet, and after a change of the package
    // inputs or the assets folder. The inputs and their result are replaced together, so the kept
    // list always matches the inputs stored beside it.
    if (!tools_ || tools_->first != inputs) {
        tools_.emplace(std::move(inputs), SoftwareSelection::communityTools(vm()));
        setLabelText(note_, shownText(SoftwareSelection::communityToolsNote(
                                tools_->second, MainViewModel::inputFilesFolder())));
    }
    // Worked out on every refresh, since the selection can change while the kept packages stay the
    // same. tools_ always holds a value by this point.
    const bool on =
        SoftwareSelection::communityToolsOn(tools_->second, vm().sectionPackages().selectedPackageIDs);
    if (toggle_->isChecked() != on)
        toggle_->setChecked(on);
}

} // namespace Orvane
