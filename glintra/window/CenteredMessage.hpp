#pragma once

#include <QWidget>

namespace Glintra {

// A title with an optional detail below it, centred in the whole area.
class CenteredMessage : public QWidget {
public:
    CenteredMessage(const QString& title, const QString& detail, QWidget* parent = nullptr);
};

} // namespace Glintra
