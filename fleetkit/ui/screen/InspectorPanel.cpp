/*
 * Lists the windows and gadgets of a screen as clickable rows. The model loads the tree, showTree
 * rebuilds the whole list from it, and a click on a row goes back to the model with copies of its
 * gadget and window. The panel refreshes whenever it is shown and on the Refresh button. Row
 * widgets live only until the next tree arrives, so no pointer to one may be kept across a
 * refresh.
 */
#include "fleetkit/ui/screen/InspectorPanel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "fleetkit/ui/look/ElidedText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"

namespace FleetKit {

namespace W = Workbench;

GadgetRow::GadgetRow(const FleetUIGadget& gadget, QWidget* parent) : QAbstractButton(parent) {
    setObjectName("gadgetRow");
    setText(W::text(gadget.display()));
    setToolTip(W::plainToolTip(W::text(InspectorModel::gadgetHelp(gadget))));
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(6);
    auto* kind = W::label(W::text(gadget.kind), 9, W::blue(), false, this);
    // The same width in every row, so that the labels after it line up in a column.
    kind->setFixedWidth(62);
    kind->setObjectName("gadgetKind");
    auto* display = new ElidedText(W::font(11), Qt::black, this);
    display->setText(W::text(gadget.display()));
    display->setObjectName("gadgetDisplay");
    row->addWidget(kind);
    row->addWidget(display, 1);
    row->addSpacing(4);
    // "-" stands for no state, and the row then has no third label.
    if (gadget.state != "-") {
        auto* state = W::label(W::text(gadget.state), 9, W::darkGray(), false, this);
        state->setObjectName("gadgetState");
        row->addWidget(state);
    }
    // Lets the mouse pass through the labels to the button beneath; otherwise they could take the
    // hover and the press. It reaches only children that exist by now, so it has to stay after the
    // last one is made.
    for (auto* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize GadgetRow::sizeHint() const {
    return layout()->sizeHint();
}

// QAbstractButton leaves this pure virtual, so an override is required; everything visible is
// drawn by the child labels.
void GadgetRow::paintEvent(QPaintEvent*) {}

InspectorPanel::InspectorPanel(const FleetContext& context, const AmigaClient& client,
                               std::function<void()> onAction, QWidget* parent)
    : QWidget(parent) {
    setObjectName("inspector");
    model_ = InspectorModel::make(context.main, context.workers, client, std::move(onAction));
    setFixedWidth(300);
    const auto [column, header, row] = barredWindow(this, 6);
    row->addWidget(W::label(QStringLiteral("Inspector"), 12, W::white(), true, header));
    screen_ = new ElidedText(W::font(9), W::faded(W::white(), 0.7), header);
    screen_->setObjectName("screenTitle");
    row->addWidget(screen_, 1);
    refresh_ = new WBButton(QStringLiteral("Refresh"), header);
    refresh_->setObjectName("inspectorRefresh");
    row->addWidget(refresh_);
    column->addWidget(header);

    body_ = new QStackedWidget(this);
    status_ = W::label({}, 11, W::darkGray(), false, body_);
    status_->setObjectName("inspectorStatus");
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    status_->setMargin(style()->pixelMetric(QStyle::PM_LayoutLeftMargin));
    // The order of the pages matters: showTree selects them by number, 0 for the status text and 1
    // for the list.
    body_->addWidget(status_);
    auto* scroll = new QScrollArea(body_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    list_ = new QWidget;
    auto* listOuter = new QVBoxLayout(list_);
    listOuter->setContentsMargins(8, 8, 8, 8);
    // A column of its own inside the outer one, so that showTree can empty it completely without
    // removing the stretch that keeps the blocks at the top.
    listColumn_ = new QVBoxLayout;
    listColumn_->setSpacing(6);
    listOuter->addLayout(listColumn_);
    listOuter->addStretch(1);
    scroll->setWidget(list_);
    list_->setAutoFillBackground(false); // the scroller turns it on
    body_->addWidget(scroll);
    column->addWidget(body_, 1);

    connect(refresh_, &QPushButton::clicked, this, [this] { model_->refresh(); });
    // Calls showTree immediately, so the list, its column and both pages have to be ready by this
    // line.
    watches_.watch(model_->tree, [this](const FleetUITree& tree) { showTree(tree); });
    watches_.watch(model_->status, [this](const std::string& text) { status_->setText(W::text(text)); });
    watches_.watch(model_->busy, [this](bool busy) {
        refresh_->setText(busy ? QStringLiteral("\u2026") : QStringLiteral("Refresh"));
        // Disabled while a load runs, so the button cannot ask for another one meanwhile.
        refresh_->setEnabled(!busy);
        // The two captions differ in width, so the header must share out its space again.
        refresh_->updateGeometry();
    });
}

void InspectorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->refresh();
}

std::vector<GadgetRow*> InspectorPanel::gadgetRows() const {
    // Searches every level, since the rows sit inside the window blocks and not directly in the
    // list.
    const auto rows = list_->findChildren<GadgetRow*>();
    return std::vector<GadgetRow*>(rows.begin(), rows.end());
}

void InspectorPanel::showTree(const FleetUITree& tree) {
    screen_->setText(W::text(tree.screen));
    screen_->setVisible(!tree.screen.empty());
    // takeAt gives up the layout item but not its widget, so both are deleted. Deleting a block
    // takes its title line and gadget rows with it.
    while (QLayoutItem* item = listColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // One block for each window: a window with three gadgets becomes a title line and three rows
    // beneath it.
    for (const FleetUIWindow& window : tree.windows) {
        auto* block = new QWidget(list_);
        auto* blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(1);
        auto* line = new Surface(W::over(W::midGray(), 0.25, W::gray()), Surface::Edge::none, block);
        line->setObjectName("windowLine");
        auto* lineRow = new QHBoxLayout(line);
        lineRow->setContentsMargins(6, 3, 6, 3);
        lineRow->setSpacing(4);
        if (window.active) {
            auto* light = new StatusLight(7, false, line);
            light->setOn(true);
            light->setObjectName("activeWindow");
            lineRow->addWidget(light);
        }
        auto* title = new ElidedText(W::font(11, true), Qt::black, line);
        title->setObjectName("windowTitle");
        title->setText(W::text(window.displayTitle()));
        lineRow->addWidget(title, 1);
        blockColumn->addWidget(line);
        for (const FleetUIGadget& gadget : window.gadgets) {
            auto* row = new GadgetRow(gadget, block);
            // The lambda copies the gadget and the window, because the loop references point into
            // a tree that may be replaced before the click.
            connect(row, &QAbstractButton::clicked, this,
                    [this, gadget, window] { model_->click(gadget, window); });
            blockColumn->addWidget(row);
        }
        listColumn_->addWidget(block);
    }
    // With no windows the status text takes the place of the list; a window without gadgets still
    // counts and shows its title line.
    body_->setCurrentIndex(tree.windows.empty() ? 0 : 1);
}

} // namespace FleetKit
