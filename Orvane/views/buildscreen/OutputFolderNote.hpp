#pragma once

#include "Orvane/views/buildscreen/SectionView.hpp"

namespace Orvane {

// Under the output image row: why no image can be written in the folder it points to, or why the
// folder last chosen for it was refused. Hidden while there is nothing to say.
class OutputFolderNote : public SectionView {
    Q_OBJECT
public:
    explicit OutputFolderNote(BuildScreenContext& context, QWidget* parent = nullptr);
    void refresh() override;
    QString text() const;

private:
    SymbolNote* note_;
};

} // namespace Orvane
