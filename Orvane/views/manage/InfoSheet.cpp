/*
 * Lays out a window-modal dialog of fixed width from one package record, top to bottom: heading, a
 * grid of labelled facts, an optional description and the closing button. The whole sheet is built
 * in the constructor, which copies the texts into labels and keeps no reference to the record. The
 * caller's record may therefore go away once the constructor returns, and later changes to it are
 * not shown.
 */
#include "Orvane/views/manage/InfoSheet.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/views/buildscreen/SectionView.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/manage/ManageTexts.hpp"
#include "Orvane/views/manage/ManageWidgets.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

InfoSheet::InfoSheet(const ManagePackageInfo& info, QWidget* parent) : QDialog(parent) {
    setObjectName("infoSheet");
    setWindowTitle(shownText(info.name));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon("shippingbox.fill").pixmap(32, 32));
    header->addWidget(icon, 0, Qt::AlignTop);
    // Created without a parent: addLayout below hands it to the header, and the labels in it are
    // given the sheet as parent.
    auto* names = column(nullptr, 2);
    auto* name = new QLabel(shownText(info.name), this);
    name->setObjectName("infoName");
    // Plain text keeps a name with angle brackets or ampersands from being read as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setWordWrap(true);
    QFont big = scaledFont(name->font(), 1.4);
    big.setBold(true);
    name->setFont(big);
    names->addWidget(name);
    auto* id = captionLabel(shownText(info.id), this, "infoID");
    id->setFont(OrvaneFonts::fixedPitchFont(id->font()));
    names->addWidget(id);
    header->addLayout(names, 1);
    layout->addLayout(header);
    layout->addWidget(ManageWidgets::divider(this));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int row = 0;
    for (const auto& [label, value] : ManageTexts::infoRows(info)) {
        auto* key = new QLabel(label, this);
        key->setObjectName("infoLabel");
        key->setForegroundRole(QPalette::PlaceholderText);
        // Top alignment keeps the label level with the first line of a value that wraps.
        grid->addWidget(key, row, 0, Qt::AlignRight | Qt::AlignTop);
        auto* shown = new QLabel(value, this);
        shown->setObjectName("infoValue");
        shown->setTextFormat(Qt::PlainText);
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(shown, row, 1, Qt::AlignLeft | Qt::AlignTop);
        ++row;
    }
    layout->addLayout(grid);

    // An empty description leaves out the divider as well, so no bare rule stands above the
    // button.
    if (!info.description.empty()) {
        auto* line = ManageWidgets::divider(this);
        line->setObjectName("descriptionDivider");
        layout->addWidget(line);
        layout->addWidget(captionLabel(shownText(info.description), this, "infoDescription", 0.95));
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new QPushButton(uiText("Done"), this);
    done->setObjectName("infoDone");
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    layout->addLayout(buttons);
}

} // namespace Orvane
