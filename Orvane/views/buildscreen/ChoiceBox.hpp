#pragma once

#include <QComboBox>

namespace Orvane {

// A menu picker of the build screen. The entries are set again on every refresh and only rebuilt
// when they differ; a stored value that is none of them shows no selection. `picked` is sent only
// for the user's own choice, never for a refresh.
class ChoiceBox : public QComboBox {
    Q_OBJECT
public:
    explicit ChoiceBox(QWidget* parent = nullptr, const char* objectName = nullptr);

    // `selected` is the index shown, -1 for none.
    void setChoices(const QStringList& titles, int selected);
    // Shows entry `selected` (-1: none) of the entries the box has.
    void select(int selected);
    QStringList titles() const;

signals:
    void picked(int index);
};

} // namespace Orvane
