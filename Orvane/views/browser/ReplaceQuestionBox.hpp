#pragma once

#include <QString>

#include <functional>

#include "Orvane/core/browser/TransferEngine.hpp"

class QMessageBox;
class QWidget;

namespace Orvane {

// The texts of a transfer's question before a replace: what is there already, then what the
// answer does, with the sizes and dates of the item there and of the one copied.
QString replaceQuestionText(const TransferEngine::ReplaceQuestion& question);
QString replaceQuestionDetails(const TransferEngine::ReplaceQuestion& question);

// Asks it over `parent`'s window: Replace (Merge for a drawer), Skip, Replace All, Stop. `answered`
// runs once; a box closed without a button (Esc) answers Stop.
QMessageBox* askBeforeReplacing(QWidget* parent, const TransferEngine::ReplaceQuestion& question,
                                std::function<void(TransferEngine::ReplaceAnswer)> answered);

} // namespace Orvane
