/*
 * Sets up a plain text editor as a viewer whose long lines wrap at its width.
 */
#include "glintra/window/TextPreview.hpp"

#include "fonts/FixedPitchFont.hpp"

namespace Glintra {

TextPreview::TextPreview(const QString& text, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("textPreview");
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setFont(OrvaneFonts::fixedPitchFont());
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // lines wrap instead
    document()->setDocumentMargin(12);
    // Taken as plain text, so markup in it shows as written.
    setPlainText(text);
}

} // namespace Glintra
