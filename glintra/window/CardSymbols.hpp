#pragma once

#include <QIcon>

#include "glintra/content/ContainerCard.hpp"

namespace Glintra {

// The picture of a card symbol, from the style's standard icons.
QIcon cardIcon(CardSymbol symbol);
QIcon folderIcon();
QIcon fileIcon();

} // namespace Glintra
