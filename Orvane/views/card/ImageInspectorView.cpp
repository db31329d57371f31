/*
 * Draws what an inspector has found in a disk image, rebuilding the whole card on each change
 * signal. refresh empties the column and then shows one state: hidden, an error, a busy row, or
 * the summary with its drive, filesystem and partition parts. Header and partition rows are built
 * from cells that take width and alignment from one column table, which keeps them in line. Each
 * cell also records its text in a property, and tableTexts reads the table back through that
 * property and the rows' object names, so these names must match on both sides.
 */
#include "Orvane/views/card/ImageInspectorView.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "Orvane/core/cardread/ImageInspector.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

namespace {

// Fills a cell whose value is unknown or does not apply.
const QString dash = QStringLiteral("—");

// The scale is relative to the label's own font, so 1.0 keeps the normal size and only dims the
// text. Plain text is set because QLabel otherwise guesses the format, and a volume name that
// looks like markup would be rendered as such.
QLabel* secondaryLabel(const QString& text, QWidget* parent, double scale = 0.85) {
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFont(scaledFont(label->font(), scale));
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString bytesText(int64_t bytes) {
    return QString::fromStdString(DiskKit::byteCountText(bytes));
}

// The column widths and alignments of the partition table.
struct TableColumn {
    const char* title;
    int width;
    Qt::Alignment alignment;
};
// The position in this array is the column number passed to cell(), so reordering entries means
// renumbering those calls. The widths add up to 512; with six gaps of 8 and a margin of 8 on both
// sides, a row takes 576 pixels.
constexpr TableColumn tableColumns[] = {
    {"Name", 90, Qt::AlignLeft},  {"Type", 70, Qt::AlignLeft},    {"Size", 84, Qt::AlignRight},
    {"Free", 84, Qt::AlignRight}, {"Boot", 40, Qt::AlignHCenter}, {"Pri", 34, Qt::AlignRight},
    {"Cyls", 110, Qt::AlignLeft},
};

// A cell: one or two lines in a fixed width.
QWidget* cell(QWidget* parent, int column, QLabel* first, QLabel* second = nullptr) {
    // The labels may come with any parent: adding them to this box's layout moves them into the
    // box.
    auto* box = new QWidget(parent);
    box->setFixedWidth(tableColumns[column].width);
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    first->setAlignment(tableColumns[column].alignment | Qt::AlignVCenter);
    lines->addWidget(first);
    if (second) {
        second->setAlignment(tableColumns[column].alignment | Qt::AlignVCenter);
        lines->addWidget(second);
    }
    // Records the text as it is now, both lines joined by a newline: DH0 with the volume Work
    // gives "DH0\nWork". A caller that changes the cell afterwards has to set the property again.
    box->setProperty("cellText", first->text() + (second ? "\n" + second->text() : QString()));
    return box;
}

} // namespace

ImageInspectorView::ImageInspectorView(ImageInspector& inspector, QWidget* parent)
    : QFrame(parent), inspector_(inspector) {
    setObjectName("imageInspectorView");
    // It stands among the flash sections' cards, so it is one of them.
    shapeAsCard(this);
    contents_ = new QVBoxLayout(this);
    contents_->setContentsMargins(12, 12, 12, 12);
    contents_->setSpacing(10);
    connect(&inspector_, &ImageInspector::changed, this, &ImageInspectorView::refresh);
    refresh();
}

void ImageInspectorView::clearContents() {
    // takeAt hands back only the layout item, so the widget it holds must be deleted as well or it
    // would stay on the card as a child. Deleting at once, not later, also means that a search for
    // the partition table cannot find the old one.
    while (QLayoutItem* item = contents_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        else if (QLayout* layout = item->layout())
            delete layout;
        delete item;
    }
}

void ImageInspectorView::refresh() {
    clearContents();
    const auto& inspection = inspector_.inspection();
    // With no loading, no result and no error the card has nothing to say and disappears, leaving
    // its column empty.
    const bool any = inspector_.isLoading() || inspection || inspector_.errorText();
    setVisible(any);
    if (!any)
        return;
    auto* heading = new QLabel(uiText("Image contents"), this);
    heading->setObjectName("inspectorHeading");
    QFont headline = scaledFont(heading->font(), 1.1);
    headline.setBold(true);
    heading->setFont(headline);
    contents_->addWidget(heading);

    // An error comes first and ends the drawing, even if an inspection is present too.
    if (const auto& error = inspector_.errorText()) {
        auto* row = new QWidget(this);
        row->setObjectName("inspectorError");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(row);
        icon->setPixmap(tintedSymbol("exclamationmark.triangle", warningColour()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel(shownText(*error), row);
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        setTextColour(text, warningColour());
        line->addWidget(text, 1);
        contents_->addWidget(row);
        return;
    }
    // Only a running load gets here, since the other ways to have no inspection have returned
    // above. Once there is a result it is drawn even while loading goes on, so later details can
    // fill in.
    if (!inspection) {
        auto* row = new QWidget(this);
        row->setObjectName("inspectorLoading");
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(busySpinner(row, 48, 8));
        line->addWidget(secondaryLabel(uiText("Inspecting image…"), row, 1.0));
        line->addStretch(1);
        contents_->addWidget(row);
        return;
    }

    auto* summary = new QWidget(this);
    summary->setObjectName("inspectorSummary");
    auto* line = new QHBoxLayout(summary);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* size = new QLabel(bytesText(inspection->fileSizeBytes), summary);
    size->setObjectName("inspectorFileSize");
    line->addWidget(size);
    // The geometry is optional; without it the summary shows just the file size and perhaps the
    // badge.
    if (const auto& g = inspection->geometry) {
        line->addWidget(secondaryLabel("·", summary, 1.0));
        auto* geometry = secondaryLabel(QString("%1 cyl × %2 heads × %3 sec, %4-byte blocks")
                                            .arg(g->cylinders)
                                            .arg(g->heads)
                                            .arg(g->sectors)
                                            .arg(g->blockSize),
                                        summary);
        geometry->setObjectName("inspectorGeometry");
        line->addWidget(geometry);
    }
    if (inspection->hasBootFAT) {
        auto* badge = new QLabel(uiText("FAT32 boot"), summary);
        badge->setObjectName("fat32Badge");
        QFont small = scaledFont(badge->font(), 0.75);
        small.setWeight(QFont::DemiBold);
        badge->setFont(small);
        // An alpha of 51 out of 255 makes the blue one fifth opaque, so the card shows through.
        badge->setStyleSheet(
            "QLabel { background: rgba(0, 122, 255, 51); border-radius: 8px; padding: 2px 6px; }");
        line->addWidget(badge);
    }
    line->addStretch(1);
    contents_->addWidget(summary);

    // A revision alone is not worth a line: vendor or product must be there. With an empty vendor
    // and revision and the product CF, the joined text is " CF " and trimming leaves "CF"; gaps
    // inside the text stay.
    if (const auto& g = inspection->geometry; g && (!g->vendor.empty() || !g->product.empty())) {
        const QString drive = shownText(g->vendor + " " + g->product + " " + g->revision).trimmed();
        auto* label = secondaryLabel(drive, this);
        label->setObjectName("inspectorDrive");
        contents_->addWidget(label);
    }
    if (!inspection->fileSystems.empty()) {
        QStringList entries;
        // The name is optional and brings its own leading space, so an unnamed filesystem leaves
        // no trailing one.
        for (const auto& fs : inspection->fileSystems)
            entries << shownText(fs.dosType + " " + fs.version + (fs.name.empty() ? "" : " " + fs.name));
        auto* label = secondaryLabel(uiText("Filesystems: ") + entries.join(",  "), this);
        label->setObjectName("inspectorFileSystems");
        label->setWordWrap(true);
        contents_->addWidget(label);
    }

    if (inspection->partitions.empty()) {
        // Geometry or a FAT boot partition shows that something was recognised, so only the
        // missing partitions are reported. With neither, the message says that no partition table
        // was found at all.
        const QString text = inspection->geometry || inspection->hasBootFAT
                                 ? uiText("No RDB partitions.")
                                 : uiText("No Amiga partition table (RDB) found in this image.");
        auto* label = secondaryLabel(text, this, 1.0);
        label->setObjectName("inspectorNoPartitions");
        label->setContentsMargins(0, 2, 0, 0);
        contents_->addWidget(label);
        return;
    }

    auto* table = new QFrame(this);
    table->setObjectName("partitionTable");
    // A plain child widget does not paint its palette's window colour unless this is on, and the
    // tint set below would not be seen.
    table->setAutoFillBackground(true);
    QPalette tint = table->palette();
    tint.setColor(QPalette::Window, panelTint(palette()).darker(104));
    table->setPalette(tint);
    auto* rows = new QVBoxLayout(table);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    // Moves finished cells into a new row. They have to be direct children of the row, and the row
    // has to carry one of the two names tableTexts looks for. The stretch at the end takes the
    // spare width, so the columns stay packed to the left.
    auto addRow = [&](const std::vector<QWidget*>& cells, const char* name, int vertical) {
        auto* row = new QWidget(table);
        row->setObjectName(name);
        auto* cellsLine = new QHBoxLayout(row);
        cellsLine->setContentsMargins(8, vertical, 8, vertical);
        cellsLine->setSpacing(8);
        for (QWidget* c : cells) {
            c->setParent(row);
            cellsLine->addWidget(c);
        }
        cellsLine->addStretch(1);
        rows->addWidget(row);
    };
    std::vector<QWidget*> header;
    // The count must equal the number of entries in tableColumns; a new column needs it raised
    // here and a cell added to the partition rows below.
    for (int c = 0; c < 7; ++c) {
        auto* title = secondaryLabel(uiText(tableColumns[c].title), table);
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        header.push_back(cell(table, c, title));
    }
    addRow(header, "partitionHeader", 4);
    auto* divider = new QFrame(table);
    divider->setFrameShape(QFrame::HLine);
    rows->addWidget(divider);
    for (size_t i = 0; i < inspection->partitions.size(); ++i) {
        const auto& p = inspection->partitions[i];
        // Whichever branches are taken below, one cell is pushed for each column, in column order.
        // Leaving one out would shift the rest of the row under the wrong headings.
        std::vector<QWidget*> cells;
        auto* name = new QLabel(shownText(p.name), table);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        // The volume name gets a second line only if it adds something: partition DH0 with volume
        // Work shows both, with volume DH0 just the one.
        const bool showVolume = p.volumeName && *p.volumeName != p.name;
        cells.push_back(cell(table, 0, name,
                             showVolume ? secondaryLabel(shownText(*p.volumeName), table, 0.75) : nullptr));
        cells.push_back(cell(table, 1, new QLabel(shownText(p.dosType), table),
                             p.noMount ? secondaryLabel(uiText("no-mount"), table, 0.75) : nullptr));
        cells.push_back(cell(table, 2,
                             p.sizeBytes ? new QLabel(bytesText(*p.sizeBytes), table)
                                         : secondaryLabel(dash, table, 1.0)));
        // Free space has three states: known, with a percentage or a dash under it; still awaited,
        // for a partition that can be mounted; and not to be had, a dash. The percentage needs the
        // total size as well, so it can be missing when the free bytes are known.
        if (p.freeBytes) {
            const auto percent = p.sizeBytes ? freePercent(*p.freeBytes, *p.sizeBytes) : std::nullopt;
            cells.push_back(
                cell(table, 3, new QLabel(bytesText(*p.freeBytes), table),
                     secondaryLabel(percent ? QString("%1% free").arg(*percent) : dash, table, 0.75)));
        } else if (p.mountable) {
            // The cell starts with an empty label and the spinner is added after it, so the
            // recorded text is replaced by an ellipsis. A later change signal rebuilds the table,
            // and a value that has arrived by then takes the spinner's place.
            auto* waiting = cell(table, 3, new QLabel(QString(), table));
            waiting->layout()->addWidget(busySpinner(waiting, 48, 8));
            waiting->setProperty("cellText", "…");
            cells.push_back(waiting);
        } else {
            cells.push_back(cell(table, 3, secondaryLabel(dash, table, 1.0)));
        }
        if (p.bootable) {
            auto* mark = new QLabel(table);
            mark->setPixmap(tintedSymbol("checkmark.circle.fill", successColour()));
            mark->setText(QString());
            auto* boot = cell(table, 4, mark);
            // The label has no text of its own, so the tick is recorded by hand for tableTexts.
            boot->setProperty("cellText", "✓");
            cells.push_back(boot);
            cells.push_back(cell(table, 5, new QLabel(QString::number(p.bootPriority), table)));
        } else {
            // A partition that is not bootable gets a dash for its priority too, whatever number
            // it carries.
            cells.push_back(cell(table, 4, secondaryLabel(dash, table, 1.0)));
            cells.push_back(cell(table, 5, secondaryLabel(dash, table, 1.0)));
        }
        cells.push_back(
            cell(table, 6, secondaryLabel(QString("%1–%2").arg(p.lowCyl).arg(p.highCyl), table, 1.0)));
        addRow(cells, "partitionRow", 5);
        // Lines go between rows only: three partitions get two, and none follows the last.
        if (i + 1 < inspection->partitions.size()) {
            auto* between = new QFrame(table);
            between->setFrameShape(QFrame::HLine);
            between->setObjectName("rowDivider");
            rows->addWidget(between);
        }
    }
    contents_->addWidget(table);
}

QList<QStringList> ImageInspectorView::tableTexts() const {
    QList<QStringList> out;
    const auto* table = findChild<QFrame*>("partitionTable");
    // There is no table while the card is hidden, loading or showing an error, or when the image
    // has no partitions; the result is then an empty list.
    if (!table)
        return out;
    // Qt keeps children in the order they were added, which here is the order on screen, header
    // first. Dividers and the layout are children too and are passed over by type or name. An
    // image with two partitions gives three lists of seven texts.
    for (const QObject* child : table->children()) {
        const auto* row = qobject_cast<const QWidget*>(child);
        if (!row || (row->objectName() != "partitionHeader" && row->objectName() != "partitionRow"))
            continue;
        QStringList texts;
        for (const QObject* c : row->children())
            if (const auto* w = qobject_cast<const QWidget*>(c); w && w->property("cellText").isValid())
                texts << w->property("cellText").toString();
        out << texts;
    }
    return out;
}

} // namespace Orvane
