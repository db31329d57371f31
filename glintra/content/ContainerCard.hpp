#pragma once

#include <string>
#include <vector>

#include "diskkit/preview/PreviewContainerLister.hpp"

namespace Glintra {

using DiskKit::PreviewInfo;
using DiskKit::PreviewListing;

// The symbols a card shows; each view maps them to its own pictures.
enum class CardSymbol {
    hardDisk,    // a hard-disk or card image
    floppy,      // an ADF
    archive,     // an LHA archive
    foreignDisk, // a disk image that is no Amiga disk
    layout,      // the layout row
    items,       // the item-count row
    sizeOnDisk,  // the file-size row of a foreign disk image
};

struct InfoRow {
    CardSymbol symbol;
    std::string text;
    bool operator==(const InfoRow&) const = default;
};

// One volume of the tree: its header line and its top-level entries (a directory is expandable
// exactly when it has children).
struct CardSection {
    std::string header;
    std::vector<PreviewListing::Node> nodes;
};

// The summary card of a disk image or archive, as every view of it draws it.
struct ContainerCard {
    CardSymbol symbol = CardSymbol::hardDisk;
    std::string fileName;
    std::string typeName; // upper case
    std::vector<InfoRow> rows;
    bool showsTree = false;
    std::vector<CardSection> sections;
};

ContainerCard containerCard(const PreviewInfo& info);

// "DH0 “Workbench” — FFS · 104 MB · 52 MB free · bootable · note": the name, the volume name when
// it differs, the kind, then the size, free space, bootable mark and note where present.
std::string volumeHeaderText(const PreviewListing::Volume& volume);

// "123 items · 4.5 MB capacity", "6000+ items" when the listing was cut, no capacity part at 0.
std::string itemsText(const PreviewInfo& info);

} // namespace Glintra
