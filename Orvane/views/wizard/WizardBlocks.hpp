#pragma once

#include <QFrame>
#include <QPushButton>
#include <QString>

#include <string>

#include "Orvane/views/buildscreen/SectionView.hpp"

class QLabel;
class QVBoxLayout;

namespace Orvane {

class GuidedBuild;

// The pieces every page of the guided build is made of, so all pages look alike.

// Text with **bold** parts as the label shows it (everything else escaped).
QString boldMarkup(const QString& text);
// The guided build's symbols: the shared ones, plus the few only its pages draw (a light bulb, an
// empty and a ticked box, an empty circle, a chip), in `colour`, `size` pixels square.
QPixmap wizardSymbol(const std::string& name, const QColor& colour, int size = 16);
// The secondary colour of the palette (captions, notes).
QColor secondaryColour(const QPalette& palette);

// The page's title over its subtitle, which wraps.
QWidget* stepHeader(const QString& title, const QString& subtitle, QWidget* parent);
// A light bulb and a hint on a pale yellow, rounded background.
QWidget* tipBox(const QString& text, QWidget* parent);
// A tinted, rounded panel; its rows go into `content` (8 points apart).
QFrame* insetPanel(QWidget* parent, QVBoxLayout** content, const char* objectName = "insetPanel");
// A titled box: the title, the content, and the note under it when there is one.
QFrame* fieldGroup(const QString& title, const QString& note, QWidget* content, QWidget* parent,
                   const char* objectName = nullptr);
// A green tick before a line of text.
QWidget* checklistRow(const QString& text, QWidget* parent);
// A caption in the secondary colour, wrapping.
QLabel* noteLabel(const QString& text, QWidget* parent, const char* objectName = nullptr);

// A selectable card: symbol, title and detail, and a mark; filled with the accent colour while
// chosen. A click anywhere on it presses it.
class OptionCard : public QPushButton {
    Q_OBJECT
public:
    OptionCard(const std::string& symbol, const QString& title, const QString& detail, QWidget* parent,
               const char* objectName = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

private:
    std::string symbol_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* detail_;
    QLabel* mark_;
    bool selected_ = false;
    bool styled_ = false;
};

// One page of the guided build: a column of its header, its panels and, last, a tip below a
// flexible space. It keeps nothing of its own and draws again whenever the view model changes.
class GuidedPage : public SectionView {
    Q_OBJECT
public:
    GuidedPage(GuidedBuild& guided, QWidget* parent);
    GuidedBuild& guided() const { return guided_; }

protected:
    QVBoxLayout* column() const { return column_; }
    void addHeader(const QString& title, const QString& subtitle);
    void addTip(const QString& text);

private:
    GuidedBuild& guided_;
    QVBoxLayout* column_;
};

} // namespace Orvane
