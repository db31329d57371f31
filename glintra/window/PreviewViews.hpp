#pragma once

#include <QWidget>

#include "glintra/content/PreviewContent.hpp"

namespace Glintra {

// The window's first size, and the size of a rendered preview.
constexpr int previewWidth = 660;
constexpr int previewHeight = 440;

// The view for one content: the card of a container, the picture, the text or the message for
// a file nothing can be shown of. It fills its parent.
QWidget* makePreviewView(const QLContent& content, QWidget* parent = nullptr);

// A plain window of 660 × 440 that shows one preview at a time; install() replaces what it
// showed.
class PreviewWindow : public QWidget {
public:
    explicit PreviewWindow(QWidget* parent = nullptr);
    void install(const QLContent& content);
};

} // namespace Glintra
