/*
 * Picks the widget that suits a content's kind and shows it in a window. install() can be called
 * repeatedly: it deletes the previous view before it adds the next one as a child of the window.
 */
#include "glintra/window/PreviewViews.hpp"

#include <QVBoxLayout>

#include "glintra/content/PreviewTexts.hpp"
#include "glintra/window/CenteredMessage.hpp"
#include "glintra/window/ContainerCardView.hpp"
#include "glintra/window/ImagePreview.hpp"
#include "glintra/window/TextPreview.hpp"

namespace Glintra {

QWidget* makePreviewView(const QLContent& content, QWidget* parent) {
    switch (content.kind) {
    case QLContent::Kind::container:
        return new ContainerCardView(containerCard(content.info), parent);
    case QLContent::Kind::image:
        return new ImagePreview(content.bitmap, parent);
    case QLContent::Kind::text:
        return new TextPreview(QString::fromStdString(content.text), parent);
    case QLContent::Kind::unsupported:
        // Leaves the switch for the message below.
        break;
    }
    return new CenteredMessage(QString::fromUtf8(unsupportedTitle), QString::fromUtf8(unsupportedDetail),
                               parent);
}

PreviewWindow::PreviewWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("previewWindow");
    resize(previewWidth, previewHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PreviewWindow::install(const QLContent& content) {
    // Direct children only: deleting a view deletes its own children too, and a recursive list
    // would be left with dangling pointers to them. Deletion also takes the old view out of the
    // layout.
    for (QWidget* old : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete old;
    layout()->addWidget(makePreviewView(content, this));
}

} // namespace Glintra
