#pragma once

#include <QWidget>

#include "glintra/content/ContainerCard.hpp"

namespace Glintra {

// The summary card of a disk image or archive: symbol, name and kind, the layout and item rows,
// and a tree of its volumes, drawers and files where the container could be listed.
class ContainerCardView : public QWidget {
public:
    explicit ContainerCardView(const ContainerCard& card, QWidget* parent = nullptr);
};

} // namespace Glintra
