#pragma once

#include <QPlainTextEdit>

namespace Glintra {

// The whole text, read-only and monospaced, with scroll bars.
class TextPreview : public QPlainTextEdit {
public:
    explicit TextPreview(const QString& text, QWidget* parent = nullptr);
};

} // namespace Glintra
