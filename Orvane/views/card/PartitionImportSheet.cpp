/*
 * Shows the partitions of a request as rows with check boxes and hands the chosen ones to
 * PartitionImportModel. The selection, the running copy's status and the last error live in
 * members; each change to them is followed by refresh(), which pushes them into the widgets,
 * unless the request is finished and cleared in the model. For an image, confirm() passes the
 * candidates on at once. For a card it asks for a file name, and the answer leads to
 * saveCardPartitions(), whose callbacks report progress and the end. While reading_ holds a status
 * the sheet counts as busy: no second copy starts and reject() cancels instead of closing.
 */
#include "Orvane/views/card/PartitionImportSheet.hpp"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Orvane/core/cardread/ImageFileNames.hpp"
#include "Orvane/core/cardread/PartitionImportModel.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/views/browser/TransferProgressView.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "buildkit/inspect/KickstartCompatibility.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

namespace {

// Plain text format matters because some captions hold names and messages taken from the request;
// a name with angle brackets would otherwise be read as rich text. Without a colour the label
// keeps what captionLabel gave it.
QLabel* rowCaption(const QString& text, QWidget* parent, const char* name,
                   std::optional<QColor> colour = {}) {
    auto* label = captionLabel(text, parent, name);
    label->setTextFormat(Qt::PlainText);
    if (colour) {
        label->setForegroundRole(QPalette::WindowText);
        setTextColour(label, *colour);
    }
    return label;
}

// Partition sizes read as the partition editor shows them.
QString bytesOf(int64_t bytes) {
    return QString::fromStdString(DiskKit::binaryByteCountText(bytes));
}

} // namespace

PartitionImportSheet::PartitionImportSheet(PartitionImportModel& imports, PartitionImportRequest request,
                                           std::shared_ptr<FileDialogs> dialogs, QWidget* parent, Clock now)
    : QDialog(parent), imports_(imports), request_(std::move(request)), dialogs_(std::move(dialogs)),
      now_(std::move(now)) {
    setObjectName("partitionImportSheet");
    const bool replacing = request_.replacing.has_value();
    const QString source = shownText(request_.sourceName());
    setWindowTitle((replacing ? uiText("Choose a partition from ") : uiText("Add partitions from ")) +
                   source);
    setFixedWidth(540);
    // Ticks a useful start selection. With candidates A (not importable), B and C, adding selects
    // B and C, while replacing stops after B, since one partition can take the place of one other.
    for (const auto& candidate : request_.candidates) {
        if (!candidate.isImportable())
            continue;
        selected_.insert(candidate.id());
        if (replacing)
            break;
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* header = new QLabel(windowTitle(), this);
    header->setObjectName("importHeader");
    header->setTextFormat(Qt::PlainText);
    header->setWordWrap(true);
    QFont headline = scaledFont(header->font(), 1.1);
    headline.setBold(true);
    header->setFont(headline);
    layout->addWidget(header);

    // A request that carries an error shows just that message. No rows are made, so boxes_ stays
    // empty and checkBox() finds nothing.
    if (request_.error) {
        auto* error =
            new SymbolNote("exclamationmark.triangle.fill", shownText(*request_.error), this, "requestError");
        error->setColour(warningColour());
        layout->addWidget(error);
    } else {
        const QString explanation =
            request_.card
                ? uiText("Each partition is copied into the new image with its protection bits, comments "
                         "and dates. The card is only read: the partitions you choose are first saved as "
                         "an image file, and the build copies them from there.")
                : uiText("Each partition is copied into the new image with its protection bits, comments "
                         "and dates. ") +
                      source + uiText(" itself is not changed.");
        layout->addWidget(rowCaption(explanation, this, "importExplanation"));
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(10);
        // Read once while the sheet is built, so the Kickstart warnings in the rows do not follow
        // a later change of the main ROM.
        const auto romVersion = imports_.mainKickstartVersion();
        for (const auto& candidate : request_.candidates)
            rows->addWidget(candidateRow(candidate, list, romVersion));
        rows->addStretch(1);
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName("candidateList");
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setWidget(list);
        // The list is laid out first so that its height hint is usable. A list 200 pixels high
        // then gets an area of 204 with no scrolling, and one of 400 is held at 340 and scrolls.
        list->adjustSize();
        scroll->setFixedHeight(std::min(340, list->sizeHint().height() + 4));
        layout->addWidget(scroll);
    }

    progress_ = new TransferProgressView(uiText("Reading ") + source, this);
    progress_->setObjectName("readingProgress");
    layout->addWidget(progress_);
    errorNote_ = new SymbolNote("exclamationmark.triangle.fill", QString(), this, "copyError");
    errorNote_->setColour(warningColour());
    layout->addWidget(errorNote_);

    layout->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(uiText("Cancel"), this);
    cancel_->setObjectName("cancel");
    buttons->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &PartitionImportSheet::reject);
    // With a failed request confirm_ stays null, which is why refresh() tests it. For a card the
    // label names the reading step and ends in an ellipsis, because a save panel follows.
    if (!request_.error) {
        const char* label = request_.card ? (replacing ? "Read and Use…" : "Read and Add…")
                                          : (replacing ? "Use Partition" : "Add Partitions");
        confirm_ = new QPushButton(uiText(label), this);
        confirm_->setObjectName("confirm");
        confirm_->setDefault(true);
        buttons->addWidget(confirm_);
        connect(confirm_, &QPushButton::clicked, this, &PartitionImportSheet::confirm);
    }
    layout->addLayout(buttons);
    // The check boxes were created unticked and the progress and error widgets have no state yet;
    // this call brings them in line with the start selection.
    refresh();
}

// Builds one row and enters its check box in boxes_. An empty romVersion means no Kickstart check
// is made for the row.
QWidget* PartitionImportSheet::candidateRow(const PartitionImportRequest::Candidate& candidate,
                                            QWidget* parent, std::optional<int64_t> romVersion) {
    namespace KC = BuildKit::KickstartCompatibility;
    auto* row = new QWidget(parent);
    row->setObjectName("candidateRow");
    row->setProperty("candidateID", QString::fromStdString(candidate.id()));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* box = new QCheckBox(row);
    box->setObjectName("candidateCheck");
    box->setEnabled(candidate.isImportable());
    // The id is the link between row, selection and box, so ids must differ within a request: a
    // second row with the same id would take over this entry, and refresh() would no longer reach
    // the first box.
    boxes_[candidate.id()] = box;
    line->addWidget(box, 0, Qt::AlignTop);
    auto* texts = new QWidget(row);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* title =
        new QLabel(shownText(candidate.partitionName +
                             (candidate.volumeName.empty() ? std::string() : " — " + candidate.volumeName)),
                   texts);
    title->setObjectName("candidateTitle");
    title->setTextFormat(Qt::PlainText);
    QFont medium = title->font();
    medium.setWeight(QFont::Medium);
    title->setFont(medium);
    column->addWidget(title);
    // The detail line grows with what is known: type and size are there for every candidate, the
    // entry count and content size just for importable ones. A count of 1 gives "1 entry, ", while
    // 0 and 2 take the plural.
    QStringList parts{shownText(candidate.dosTypeName()), bytesOf(candidate.sizeBytes)};
    if (candidate.isImportable())
        parts << (candidate.entryCount == 1 ? uiText("1 entry, ")
                                            : QString::number(candidate.entryCount) + uiText(" entries, ")) +
                     bytesOf(candidate.contentBytes);
    if (candidate.system && candidate.system->osVersion)
        parts << uiText("AmigaOS ") + shownText(KC::osName(*candidate.system->osVersion));
    if (candidate.bootable)
        parts << uiText("bootable, priority ") + QString::number(candidate.bootPriority);
    if (candidate.noMount)
        parts << uiText("not mounted");
    column->addWidget(rowCaption(parts.join(" · "), texts, "candidateDetail"));
    if (candidate.sliceNumber)
        column->addWidget(rowCaption(uiText("Amiga partition ") + QString::number(*candidate.sliceNumber) +
                                         uiText(" of the image"),
                                     texts, "candidateSlice"));
    // The warning needs three things: a partition that can be imported, a system found on it and a
    // known ROM version. It informs and does not stop the partition from being chosen.
    if (candidate.isImportable() && candidate.system && romVersion)
        if (const auto problem = KC::problem(*candidate.system, *romVersion)) {
            auto* warning = new SymbolNote("exclamationmark.triangle.fill", shownText(*problem), texts,
                                           "candidateKickstartWarning");
            warning->setColour(warningColour());
            column->addWidget(warning);
        }
    if (candidate.isImportable() && candidate.isUnlinked)
        column->addWidget(
            rowCaption(uiText("Not in the source disk’s partition table, so AmigaOS does not mount it "
                              "there. On the new image it becomes a normal partition."),
                       texts, "candidateUnlinked"));
    // The dereference relies on unsupportedReason being set whenever isImportable() is false. The
    // reason takes precedence over the note on long names, which matters just for a partition that
    // can be copied.
    if (!candidate.isImportable())
        column->addWidget(
            rowCaption(shownText(*candidate.unsupportedReason), texts, "candidateReason", warningColour()));
    else if (candidate.longNameCount >= 1)
        column->addWidget(
            rowCaption(QString::number(candidate.longNameCount) +
                           uiText(" names are longer than 30 characters; they are only kept on a "
                                  "partition with long file names."),
                       texts, "candidateLongNames", warningColour()));
    line->addWidget(texts, 1);
    if (!candidate.isImportable()) {
        auto* dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(0.6);
        row->setGraphicsEffect(dim);
    }
    // The id is copied into the handler because the handler outlives this call and must not depend
    // on the candidate reference.
    connect(box, &QCheckBox::toggled, this,
            [this, id = candidate.id()](bool on) { setCandidateChosen(id, on); });
    return row;
}

// Gives null for an id that has no row, so callers must test the result.
QCheckBox* PartitionImportSheet::checkBox(const std::string& candidateID) const {
    const auto found = boxes_.find(candidateID);
    return found == boxes_.end() ? nullptr : found->second;
}

// When replacing, the set never holds more than one id: with A selected, choosing B makes it {B},
// and clearing a box empties it. When adding, each id is put in or taken out on its own.
void PartitionImportSheet::setCandidateChosen(const std::string& id, bool chosen) {
    if (request_.replacing)
        selected_ = chosen ? std::set<std::string>{id} : std::set<std::string>{};
    else if (chosen)
        selected_.insert(id);
    else
        selected_.erase(id);
    refresh();
}

void PartitionImportSheet::refresh() {
    for (auto& [id, box] : boxes_) {
        // Without the blocker setChecked() would come back through toggled into
        // setCandidateChosen(). When replacing, that loses the choice: with A ticked and B newly
        // chosen, unticking A here would report A as cleared and empty the set that now holds B.
        const QSignalBlocker quiet(box);
        box->setChecked(selected_.count(id) > 0);
    }
    setShown(progress_, reading_.has_value());
    if (reading_)
        progress_->setStatus(*reading_);
    errorNote_->setText(readError_ ? shownText(*readError_) : QString());
    setShown(errorNote_, readError_.has_value());
    if (confirm_)
        confirm_->setEnabled(!selected_.empty() && !reading_);
}

std::vector<PartitionImportRequest::Candidate> PartitionImportSheet::chosen() const {
    std::vector<PartitionImportRequest::Candidate> out;
    // Walks the request rather than the set, so the result keeps the order of the rows and not the
    // sorted order of the ids.
    for (const auto& candidate : request_.candidates)
        if (selected_.count(candidate.id()))
            out.push_back(candidate);
    return out;
}

// The date comes from the clock given to the constructor, so a caller with a fixed clock gets a
// repeatable name.
std::string PartitionImportSheet::proposedFileName() const {
    return proposedImageName(request_.sourceName(), isoDate(now_(), false), "", "img");
}

// Can be called without the button, so it repeats the conditions under which refresh() enables
// that button.
void PartitionImportSheet::confirm() {
    if (reading_ || selected_.empty())
        return;
    const auto list = chosen();
    if (!request_.card) {
        if (request_.replacing && !list.empty())
            imports_.setPartitionImageSource(*request_.replacing, list.front(), request_.imageURL);
        else
            imports_.addImportedPartitions(list, request_.imageURL);
        // Clearing the request in the model ends the import; the sheet does not call accept()
        // itself. Nothing of the sheet is touched afterwards, so this also holds if the model's
        // listeners destroy it.
        imports_.setPartitionImport(std::nullopt);
        return;
    }
    // A card's partitions need a target file, so without dialogs to ask for one nothing is
    // changed.
    if (!dialogs_)
        return;
    SavePanelRequest panel;
    panel.nameFilter = "*.img";
    panel.proposedName = proposedFileName();
    panel.startFolder = downloadsFolder();
    panel.title = uiText("Save the partitions of the card as an image").toStdString();
    panel.message =
        uiText("The build copies the partitions from this file. It is as big as the card on paper, but "
               "takes only the space the chosen partitions fill.")
            .toStdString();
    // The answer may arrive after the sheet is gone, hence the guarded pointer. An empty path
    // leaves the sheet as it was. The selection is read again when the copy starts, not taken from
    // the list above.
    QPointer<PartitionImportSheet> self(this);
    dialogs_->showSavePanel(panel, [self](const std::optional<std::filesystem::path>& to) {
        if (self && to)
            self->saveCardPartitions(*to);
    });
}

// Starts the copy. The old error is dropped, and a new cancel flag is made so that cancelling an
// earlier copy cannot touch this one. The busy state is set and shown before the model is called,
// so a callback made during that call already finds it.
void PartitionImportSheet::saveCardPartitions(const std::filesystem::path& to) {
    if (reading_)
        return;
    readError_.reset();
    cancelFlag_ = std::make_shared<CardReadCancel>();
    reading_ = TransferStatus{0, 1, std::nullopt};
    refresh();
    QPointer<PartitionImportSheet> self(this);
    imports_.importCardPartitions(
        chosen(), request_, to, cancelFlag_,
        [self](const TransferStatus& status) {
            // A status that arrives after the end is dropped. Storing it would fill reading_ again
            // and leave the sheet busy with no copy running.
            if (self && self->reading_) {
                self->reading_ = status;
                self->refresh();
            }
        },
        [self](const std::optional<std::string>& error, bool cancelled) {
            // Success clears the request in the model. After a cancel without an error readError_
            // stays empty, so the sheet returns to its selection with no note; after an error the
            // note appears. In both cases confirm() can be used again.
            if (!self)
                return;
            self->reading_.reset();
            if (!error && !cancelled) {
                self->imports_.setPartitionImport(std::nullopt);
                return;
            }
            self->readError_ = error;
            self->refresh();
        });
}

// Reached from the Cancel button and, through QDialog, from Esc and the window's close button.
// During a copy it just sets the flag; the end callback then makes the sheet usable again, and a
// second reject() closes it.
void PartitionImportSheet::reject() {
    if (reading_) {
        cancelFlag_->cancel(); // the copy stops at its next check; the sheet stays
        return;
    }
    // The ids are compared so that closing this sheet does not wipe a newer request that the model
    // may hold by now.
    if (imports_.partitionImport() && imports_.partitionImport()->id == request_.id)
        imports_.setPartitionImport(std::nullopt);
    QDialog::reject();
}

} // namespace Orvane
