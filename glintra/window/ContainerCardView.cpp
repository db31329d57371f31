/*
 * Builds widgets from a ContainerCard, top to bottom: a header, a divider, one line for each info
 * row and, if the card asks for it, a tree of its sections. Texts and icons are copied into the
 * widgets while the constructor runs, so the card need not outlive it. The helpers give their
 * widgets a parent, and Qt frees them with the view.
 */
#include "glintra/window/ContainerCardView.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "diskkit/formats/ByteCountText.hpp"
#include "glintra/window/CardSymbols.hpp"
#include "glintra/window/TextStyles.hpp"

namespace Glintra {

namespace {

QLabel* plainLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText); // names come from the file: never markup
    return label;
}

// The label is wider than its picture and centres it, so that the texts of several rows begin at
// the same place: a row's 16 pixel symbol sits in 22 pixels.
QLabel* symbolLabel(CardSymbol symbol, int size, int width, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The style's drive and folder icons stop at 32 pixels: enlarge them to the symbol's size.
    QPixmap pixmap = cardIcon(symbol).pixmap(size, size);
    // A 32 pixel picture asked for at 42 is enlarged to 42 here; one that already has the wanted
    // width stays as it is.
    if (pixmap.width() < size)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    label->setPixmap(pixmap);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* header(const ContainerCard& card, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* symbol = symbolLabel(card.symbol, 42, 56, box);
    symbol->setObjectName("cardSymbol");
    layout->addWidget(symbol);
    // Made without a parent: addLayout() below hands it to the row's layout, which then owns it.
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* fileName = plainLabel(card.fileName, box);
    fileName->setObjectName("cardFileName");
    fileName->setFont(TextStyles::title2());
    names->addWidget(fileName);
    auto* typeName = plainLabel(card.typeName, box);
    typeName->setObjectName("cardTypeName");
    QFont caption = TextStyles::caption();
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    typeName->setFont(caption);
    TextStyles::makeSecondary(typeName);
    names->addWidget(typeName);
    layout->addLayout(names);
    layout->addStretch(1);
    return box;
}

QWidget* infoRow(const InfoRow& row, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("infoRow");
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(symbolLabel(row.symbol, 16, 22, box));
    auto* text = plainLabel(row.text, box);
    text->setObjectName("infoRowText");
    layout->addWidget(text);
    layout->addStretch(1);
    return box;
}

// Adds an item for each node, at every depth, below parent. The parent must already belong to a
// tree, since the colour of a file's size is read through treeWidget(), which is null for a
// detached item.
void addNodes(QTreeWidgetItem* parent, const std::vector<PreviewListing::Node>& nodes) {
    // Explicit stack: listings are up to twelve levels deep here, but the view never recurses.
    std::vector<std::pair<QTreeWidgetItem*, const std::vector<PreviewListing::Node>*>> pending{
        {parent, &nodes}};
    while (!pending.empty()) {
        // Copied out, because pop_back() destroys the pair. The list pointers stay valid as long
        // as nobody changes the listing during the walk.
        auto [into, list] = pending.back();
        pending.pop_back();
        for (const auto& node : *list) {
            auto* item = new QTreeWidgetItem(into);
            item->setText(0, QString::fromStdString(node.name));
            item->setIcon(0, node.isDirectory ? folderIcon() : fileIcon());
            if (!node.isDirectory) {
                item->setText(1, QString::fromStdString(DiskKit::byteCountText(node.size)));
                item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
                item->setFont(1, TextStyles::caption());
                item->setForeground(1, item->treeWidget()->palette().color(QPalette::PlaceholderText));
            }
            // The stack changes only the order in which folders are filled: of two folders A and B
            // in one list, B gets its children first, but both already have their places among
            // their siblings.
            if (node.isDirectory && !node.children.empty())
                pending.emplace_back(item, &node.children);
        }
    }
}

QTreeWidget* tree(const ContainerCard& card, QWidget* parent) {
    auto* view = new QTreeWidget(parent);
    view->setObjectName("cardTree");
    view->setColumnCount(2);
    view->header()->hide();
    // A stretched last section would override its own resize mode. With this off, the names take
    // the spare width and the sizes get just what their text needs.
    view->header()->setStretchLastSection(false);
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    view->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view measures one row and uses its height for the others, instead of asking every item
    // of a long listing.
    view->setUniformRowHeights(true);
    for (const auto& section : card.sections) {
        auto* volume = new QTreeWidgetItem(view);
        volume->setText(0, QString::fromStdString(section.header));
        volume->setFont(0, TextStyles::subheadline());
        // This setting, like the expansion below, is kept by the view, so it takes effect only on
        // an item that is already in one.
        volume->setFirstColumnSpanned(true);
        // Enabled but not selectable: a section can be folded, while the selection stays among its
        // nodes.
        volume->setFlags(Qt::ItemIsEnabled);
        addNodes(volume, section.nodes);
        volume->setExpanded(true);
    }
    return view;
}

} // namespace

ContainerCardView::ContainerCardView(const ContainerCard& card, QWidget* parent) : QWidget(parent) {
    setObjectName("card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addWidget(header(card, this));
    layout->addSpacing(12);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addSpacing(12);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    for (const auto& row : card.rows)
        rows->addWidget(infoRow(row, this));
    layout->addLayout(rows);
    layout->addSpacing(12);
    // The tree takes the spare height. Without it a stretch does, which keeps the header and the
    // rows at the top.
    if (card.showsTree)
        layout->addWidget(tree(card, this), 1);
    else
        layout->addStretch(1);
}

} // namespace Glintra
