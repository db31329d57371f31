/*
 * Turns the facts gathered about a disk image or archive into a card of ready-made texts and
 * symbols, so a view only has to draw it. containerCard picks the symbol and the rows by category,
 * then adds one section per volume when there is a tree to show. The texts are plain and
 * unescaped; a view that needs escaping does it itself.
 */
#include "glintra/content/ContainerCard.hpp"

#include "diskkit/formats/ByteCountText.hpp"

namespace Glintra {

using DiskKit::byteCountText;

namespace {

const char* const dot = " \u00B7 ";

CardSymbol symbolOf(PreviewInfo::Category category) {
    switch (category) {
    case PreviewInfo::Category::hardDiskImage:
        return CardSymbol::hardDisk;
    case PreviewInfo::Category::floppy:
        return CardSymbol::floppy;
    case PreviewInfo::Category::archive:
        return CardSymbol::archive;
    case PreviewInfo::Category::foreignDiskImage:
        return CardSymbol::foreignDisk;
    }
    // Reached only by a value outside the cases above.
    return CardSymbol::hardDisk;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay whole.
std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

} // namespace

std::string itemsText(const PreviewInfo& info) {
    std::string text = std::to_string(info.totalItems) + (info.truncated ? "+" : "") + " items";
    if (info.capacityBytes > 0)
        text += dot + byteCountText(info.capacityBytes) + " capacity";
    return text;
}

std::string volumeHeaderText(const PreviewListing::Volume& volume) {
    std::string text = volume.name;
    if (volume.volumeName && !volume.volumeName->empty() && *volume.volumeName != volume.name)
        text += " \u201C" + *volume.volumeName + "\u201D";
    text += " \u2014 " + volume.kind;
    if (volume.sizeBytes > 0)
        text += dot + byteCountText(volume.sizeBytes);
    // Tests presence, not the amount: a full volume still shows its 0 free bytes, while a size of
    // 0 above is left out.
    if (volume.freeBytes)
        text += dot + byteCountText(*volume.freeBytes) + " free";
    // Two plain char pointers cannot be added, so one becomes a std::string first.
    if (volume.bootable)
        text += std::string(dot) + "bootable";
    if (volume.note)
        text += dot + *volume.note;
    return text;
}

ContainerCard containerCard(const PreviewInfo& info) {
    ContainerCard card;
    card.symbol = symbolOf(info.category);
    card.fileName = info.fileName;
    card.typeName = upperCase(info.typeName);
    card.rows.push_back({CardSymbol::layout, info.layoutSummary});
    const bool foreign = info.category == PreviewInfo::Category::foreignDiskImage;
    if (foreign)
        card.rows.push_back({CardSymbol::sizeOnDisk, byteCountText(info.fileSizeBytes) + " on disk"});
    else
        card.rows.push_back({CardSymbol::items, itemsText(info)});
    card.showsTree = info.listing && !foreign && !info.listing->volumes.empty();
    if (card.showsTree) {
        for (const auto& volume : info.listing->volumes)
            card.sections.push_back({volumeHeaderText(volume), volume.root});
    }
    return card;
}

} // namespace Glintra
