/*
 * Shows the view model's output folder problem as one note in the error colour, and hides the
 * whole widget when there is none.
 */
#include "Orvane/views/buildscreen/OutputFolderNote.hpp"

#include <QVBoxLayout>

#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

OutputFolderNote::OutputFolderNote(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent) {
    setObjectName("outputFolderNote");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    note_ = new SymbolNote("exclamationmark.triangle.fill", {}, this, "outputFolderProblem");
    note_->setColour(errorColour());
    column->addWidget(note_);
    follow(true);
}

void OutputFolderNote::refresh() {
    const auto& note = vm().outputFolderNote();
    setShown(this, note.has_value());
    // Without a problem the text is emptied as well as hidden, so text() does not go on returning
    // the previous message.
    note_->setText(shownText(note.value_or("")));
}

QString OutputFolderNote::text() const {
    return note_->text();
}

} // namespace Orvane
