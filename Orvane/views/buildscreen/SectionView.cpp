#include "Orvane/views/buildscreen/SectionView.hpp"

#include <QLayout>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include <utility>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

SectionView::SectionView(BuildScreenContext& context, QWidget* parent) : QWidget(parent), context_(context) {}

MainViewModel& SectionView::vm() const {
    return context_.vm();
}

void SectionView::follow(bool whileHidden) {
    connect(&context_, &BuildScreenContext::modelChanged, this, [this, whileHidden] {
        if (whileHidden || isVisible())
            refreshAndRefit();
        else
            stale_ = true;
    });
    refreshAndRefit();
}

void SectionView::refreshAfterEdit() {
    if (!context_.modelChangePending())
        refresh();
}

void SectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (std::exchange(stale_, false))
        refreshAndRefit();
}

// A layout keeps what it last learnt of its rows (their sizes, whether one wraps its text) and
// does not always hear that a row was hidden; a section that left a wrapping note behind kept its
// old height. The layouts around each row that was shown, hidden or given another wrapping text
// by a refresh are worked out afresh; a refresh that changed none of that leaves them alone, as
// working out every layout of a section on every edit costs more than the edit.
void SectionView::refreshAndRefit() {
    refresh();
    if (rowsAsLastSeen())
        return;
    std::vector<RowState> rows = rowStates();
    const bool sameRows = rows.size() == lastRows_.size();
    bool changed = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (sameRows && rows[i] == lastRows_[i])
            continue;
        changed = true;
        for (QWidget* w = rows[i].widget->parentWidget(); w; w = w->parentWidget()) {
            if (w->layout())
                w->layout()->invalidate();
            if (w == this)
                break;
        }
    }
    if (!sameRows)
        for (QLayout* each : findChildren<QLayout*>())
            each->invalidate();
    if (changed || !sameRows) {
        if (layout())
            layout()->invalidate();
        updateGeometry();
    }
    lastRows_ = std::move(rows);
}

namespace {

// Every widget below `owner`, parents before their children, but nothing inside a hidden one:
// while it is hidden what it holds takes no room, and when it is shown again its rows are new to
// the list, so the layouts around them are worked out afresh then. A collapsed list of a thousand
// packages is one row, not a thousand.
template <class Visit> bool eachRow(const QObject* owner, Visit& visit) {
    for (QObject* child : owner->children()) {
        const bool widget = child->isWidgetType();
        if (widget && !visit(static_cast<QWidget*>(child)))
            return false;
        if (widget && static_cast<QWidget*>(child)->isHidden())
            continue;
        if (!eachRow(child, visit))
            return false;
    }
    return true;
}

QString wrappedTextOf(const QLabel* label) {
    return label && label->wordWrap() ? label->text() : QString();
}

} // namespace

std::vector<SectionView::RowState> SectionView::rowStates() const {
    std::vector<RowState> rows;
    rows.reserve(lastRows_.size());
    auto collect = [&rows](QWidget* w) {
        auto* label = qobject_cast<QLabel*>(w);
        rows.push_back({w, w->metaObject(), label, w->isHidden(), wrappedTextOf(label)});
        return true;
    };
    eachRow(this, collect);
    return rows;
}

bool SectionView::rowsAsLastSeen() const {
    size_t i = 0;
    auto same = [this, &i](QWidget* w) {
        if (i == lastRows_.size())
            return false;
        const RowState& row = lastRows_[i++];
        // The same address and class: the label pointer kept for it is this widget.
        return row.widget == w && row.kind == w->metaObject() && row.hidden == w->isHidden() &&
               row.wrappedText == wrappedTextOf(row.label);
    };
    return eachRow(this, same) && i == lastRows_.size();
}

QProgressBar* busySpinner(QWidget* parent, int width, int height, const char* objectName) {
    auto* bar = new QProgressBar(parent);
    if (objectName)
        bar->setObjectName(objectName);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, height);
    return bar;
}

QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* cardTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName("cardTitle");
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    return title;
}

QLabel* captionLabel(const QString& text, QWidget* parent, const char* objectName, double scale) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (objectName)
        label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setFont(scaledFont(label->font(), scale));
    return label;
}

QWidget* labelledRow(const QString& label, int labelWidth, QWidget* control, QWidget* parent,
                     const char* objectName) {
    auto* row = new QWidget(parent);
    if (objectName)
        row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* caption = new QLabel(label, row);
    caption->setObjectName("rowLabel");
    caption->setFixedWidth(labelWidth);
    layout->addWidget(caption);
    control->setParent(row);
    layout->addWidget(control);
    layout->addStretch(1);
    return row;
}

SymbolNote::SymbolNote(const std::string& symbol, const QString& text, QWidget* parent,
                       const char* objectName)
    : QWidget(parent), symbol_(symbol), icon_(new QLabel(this)), text_(captionLabel(text, this, "noteText")) {
    if (objectName)
        setObjectName(objectName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_->setPixmap(symbolIcon(symbol).pixmap(14, 14));
    icon_->setAlignment(Qt::AlignTop);
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
}

void SymbolNote::setText(const QString& text) {
    setLabelText(text_, text);
}

void SymbolNote::setColour(const std::optional<QColor>& colour) {
    if (colour == colour_)
        return;
    colour_ = colour;
    if (!colour) {
        icon_->setPixmap(symbolIcon(symbol_).pixmap(14, 14));
        text_->setPalette(QPalette());
        text_->setForegroundRole(QPalette::PlaceholderText);
        return;
    }
    icon_->setPixmap(tintedSymbol(symbol_, *colour));
    text_->setForegroundRole(QPalette::WindowText);
    setTextColour(text_, *colour);
}

void SymbolNote::setSymbolColour(const QColor& colour) {
    setColour(std::nullopt);
    icon_->setPixmap(tintedSymbol(symbol_, colour));
}

void setShown(QWidget* widget, bool shown) {
    // A widget added to a layout after its parent was shown is shown later on, unless it was hidden
    // on purpose: one that was never shown or hidden is told either way, so that it stays as asked
    // without a later refresh to hide it again.
    if (widget && (widget->isVisibleTo(widget->parentWidget()) != shown ||
                   !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        widget->setVisible(shown);
}

void setChecked(QAbstractButton* button, bool checked) {
    if (button->isChecked() != checked)
        button->setChecked(checked);
}

void setLabelText(QLabel* label, const QString& text) {
    if (label->text() != text)
        label->setText(text);
}

} // namespace Orvane
