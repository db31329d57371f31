/*
 * Plays a user at random: a call to step() draws one action, chooses a visible widget and a point
 * in it where one is needed, logs the line and then sends the input through OrvaneTesting.
 * Candidates are gathered afresh from the live Qt application for each pick, since the previous
 * input may have opened, moved or closed anything. All draws come from one seeded generator, so an
 * added, dropped or reordered draw changes everything that follows for the same seed. The log line
 * goes out before the input, so the last line names the action under way if the program dies.
 */
#include "Orvane/tests/views/exerciser/program/RandomInput.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabBar>
#include <QTextEdit>

#include <chrono>
#include <iomanip>
#include <iostream>

#include "testing/qt/RealInput.hpp"

namespace WindowExerciser {

namespace {

// How much more often a kind of widget is picked than a plain one: the controls a user reaches
// for first.
double weightOf(const QWidget* widget) {
    // The results are relative weights, not probabilities: pickTarget hands them to a discrete
    // distribution, so a button at 6 is drawn twelve times as often as a plain widget at 0.5. All
    // must stay above zero, or that kind of widget would never be drawn.
    if (qobject_cast<const QMenu*>(widget))
        return 8;
    if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QAbstractItemView*>(widget))
        return 6;
    if (qobject_cast<const QComboBox*>(widget))
        return 4;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
        qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
        qobject_cast<const QTabBar*>(widget) || qobject_cast<const QMenuBar*>(widget))
        return 3;
    if (qobject_cast<const QAbstractSlider*>(widget))
        return 2;
    // A label counts as a control only when its links answer the mouse; other labels rank below
    // even plain containers.
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        return label->textInteractionFlags() & Qt::LinksAccessibleByMouse ? 2 : 0.3;
    return 0.5;
}

// Widgets that only hold others, or that the item views stand for.
bool skipped(const QWidget* widget) {
    // The viewport is left out because pickTarget aims at it whenever it draws the view itself.
    // Listed as well, it would be drawn with the weight of a plain widget and without the choice
    // of a row.
    const QWidget* parent = widget->parentWidget();
    return parent && qobject_cast<const QAbstractItemView*>(parent) &&
           widget == static_cast<const QAbstractItemView*>(parent)->viewport();
}

// Entries are drawn evenly, so a repeated one is likelier: Escape stands twice among 35 and comes
// up 2 times in 35.
const std::vector<std::string>& keys() {
    static const std::vector<std::string> all{
        "Escape",   "Escape", "Return", "Return", "Tab",       "shift+Tab",  "space",
        "space",    "Up",     "Down",   "Down",   "Left",      "Right",      "Home",
        "End",      "Prior",  "Next",   "Delete", "BackSpace", "F2",         "ctrl+a",
        "ctrl+c",   "ctrl+v", "ctrl+x", "ctrl+w", "ctrl+o",    "ctrl+comma", "ctrl+q",
        "alt+Down", "a",      "x",      "1",      "ctrl+z",    "shift+Down", "Menu"};
    return all;
}

// Besides ordinary names, these hold input that fields may treat specially: path separators,
// blanks only, a letter outside ASCII, a large number and a text longer than most fields expect.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all{
        "Work", "a/b",       "..",   "x",         "Drawer 1", "Über",
        "   ",  "123",       "4096", "TEST.info", "5-1",      "a name of forty characters or so, longer",
        "0",    "999999999", "DH0",  "s:startup", ":",        "#?"};
    return all;
}

} // namespace

RandomInput::RandomInput(uint64_t seed, const std::string& logPath) : random_(seed), log_(logPath) {}

// Stamps the line with the time since start_ in seconds, the milliseconds padded to three digits:
// 12045 ms is written as 12.045. Without the padding it would read 12.45.
void RandomInput::note(const std::string& line) {
    const auto ms =
        // clock-ok: the log line's time stamp
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
            .count();
    log_ << ms / 1000 << "." << std::setw(3) << std::setfill('0') << ms % 1000 << " " << line << "\n";
    // Flushed line by line so that a crash in the input that follows can't take its own log line
    // with it.
    log_.flush();
}

// Answers an index from 0 to count - 1. For a count of 0 it also answers 0, so callers must rule
// out an empty list first; for 0 or 1 nothing is drawn from the generator.
int RandomInput::pick(int count) {
    return count <= 1 ? 0 : std::uniform_int_distribution<int>(0, count - 1)(random_);
}

bool RandomInput::chance(double probability) {
    return std::uniform_real_distribution<double>(0, 1)(random_) < probability;
}

// Popups are included here, as they can be clicked; closeAWindow takes them out again for itself.
std::vector<QWidget*> RandomInput::windows() const {
    std::vector<QWidget*> shown;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && !widget->isMinimized() && widget->windowType() != Qt::ToolTip &&
            widget->windowType() != Qt::Desktop && !widget->size().isEmpty())
            shown.push_back(widget);
    return shown;
}

std::vector<QWidget*> RandomInput::candidates() {
    // A popup or a modal window takes most of the input, as the user's eye is on it; the rest
    // lands elsewhere, where the popup closes or the window refuses it.
    std::vector<QWidget*> roots;
    // The popup is asked for first because a menu opened from a modal dialog lies in front of it
    // and takes the input.
    QWidget* focus = QApplication::activePopupWidget();
    if (!focus)
        focus = QApplication::activeModalWidget();
    if (focus && chance(0.85))
        roots = {focus};
    else
        roots = windows();
    std::vector<QWidget*> found;
    for (QWidget* root : roots) {
        std::vector<QWidget*> all{root};
        for (QWidget* child : root->findChildren<QWidget*>())
            all.push_back(child);
        // More than 2 pixels each way leaves at least one after pointIn trims the edges. An empty
        // visible region rules out children scrolled out of sight, but not those behind another
        // window; pickTarget tests for that.
        for (QWidget* widget : all)
            if (widget->isVisible() && widget->isEnabled() && widget->width() > 2 && widget->height() > 2 &&
                !skipped(widget) && !widget->visibleRegion().isEmpty())
                found.push_back(widget);
    }
    return found;
}

// The answer is in the widget's own coordinates. Menus, menu bars and tab bars get the centre of
// one entry, so that a click meets an entry and not the gap between two; a menu's disabled entries
// can be chosen too.
QPoint RandomInput::pointIn(QWidget* widget) {
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        std::vector<QAction*> actions;
        for (QAction* action : menu->actions())
            if (action->isVisible() && !action->isSeparator())
                actions.push_back(action);
        if (!actions.empty())
            return menu->actionGeometry(actions[size_t(pick(int(actions.size())))]).center();
    }
    if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
        const auto actions = bar->actions();
        if (!actions.isEmpty())
            return bar->actionGeometry(actions[pick(int(actions.size()))]).center();
    }
    if (auto* tabs = qobject_cast<QTabBar*>(widget); tabs && tabs->count() > 0)
        return tabs->tabRect(pick(tabs->count())).center();
    // One pixel is trimmed from each side to keep off the border: a visible strip 20 wide leaves
    // 18 columns, and pick(18) adds 0 to 17 to the trimmed left edge. The bounding rectangle may
    // span parts covered by children, which pickTarget accepts.
    const QRect area = widget->visibleRegion().boundingRect().adjusted(1, 1, -1, -1);
    if (area.width() < 1 || area.height() < 1)
        return widget->rect().center();
    return {area.left() + pick(area.width()), area.top() + pick(area.height())};
}

// Answers a widget with a point in its coordinates, or nothing when no widget qualifies or twelve
// draws all miss. preferItems multiplies an item view's weight by 8: beside two buttons of 6 each,
// a view at 48 is drawn 80% of the time.
std::optional<RandomInput::Target> RandomInput::pickTarget(bool preferItems) {
    const std::vector<QWidget*> found = candidates();
    if (found.empty())
        return std::nullopt;
    // Runs parallel to found: the index drawn from the weights is used to look up the widget.
    std::vector<double> weights;
    for (QWidget* widget : found)
        weights.push_back(weightOf(widget) *
                          (preferItems && qobject_cast<QAbstractItemView*>(widget) ? 8.0 : 1.0));
    std::discrete_distribution<size_t> choose(weights.begin(), weights.end());
    const QRect screen = QApplication::primaryScreen()->geometry();
    for (int attempt = 0; attempt < 12; ++attempt) {
        QWidget* widget = found[choose(random_)];
        QWidget* receiver = widget;
        QPoint at;
        if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
            // A row of the view when it has one there, else anywhere in it.
            receiver = view->viewport();
            at = pointIn(receiver);
            // Only top-level rows are counted, and at most the first 200. A row scrolled out of
            // the viewport has an empty intersection, so the random point chosen above stays.
            if (view->model() && view->model()->rowCount(view->rootIndex()) > 0 && chance(0.8)) {
                const int rows = view->model()->rowCount(view->rootIndex());
                const QModelIndex index =
                    view->model()->index(pick(std::min(rows, 200)), 0, view->rootIndex());
                const QRect row = view->visualRect(index).intersected(receiver->rect());
                if (!row.isEmpty())
                    at = row.center();
            }
        } else {
            at = pointIn(widget);
        }
        // Points beyond the primary screen cost an attempt and are drawn again.
        const QPoint global = receiver->mapToGlobal(at);
        if (!screen.contains(global))
            continue;
        // Only where the widget can be seen: the pointer would meet whatever covers it.
        QWidget* under = QApplication::widgetAt(global);
        // A child of the receiver under the point is accepted, as an editor or button inside it is
        // still part of what was chosen.
        if (under && (under == receiver || receiver->isAncestorOf(under)))
            return Target{receiver, at};
    }
    return std::nullopt;
}

// Builds a line such as "QPushButton#ok in sidebar 'Save' [settings] at 412,300": class, object
// name, nearest named ancestor, caption, window and screen position. Names starting with qt_ are
// passed over because Qt gives them to its internal widgets.
std::string RandomInput::describe(const Target& target) const {
    const QWidget* widget = target.widget;
    if (!widget)
        return "(gone)";
    std::string text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        text += "#" + widget->objectName().toStdString();
    // The walk ends before an ancestor without a parent, since the window is named in brackets
    // further on.
    for (const QWidget* up = widget->parentWidget(); up && up->parentWidget() && text.size() < 120;
         up = up->parentWidget())
        if (!up->objectName().isEmpty() && !up->objectName().startsWith("qt_")) {
            text += " in " + up->objectName().toStdString();
            break;
        }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
        button && !button->text().isEmpty())
        text += " '" + button->text().toStdString() + "'";
    if (const auto* menu = qobject_cast<const QMenu*>(widget))
        if (const QAction* action = menu->actionAt(target.at))
            text += " '" + action->text().toStdString() + "'";
    const QWidget* window = widget->window();
    text += " [" +
            (window->objectName().isEmpty() ? std::string(window->metaObject()->className())
                                            : window->objectName().toStdString()) +
            "]";
    const QPoint global = widget->mapToGlobal(target.at);
    return text + " at " + std::to_string(global.x()) + "," + std::to_string(global.y());
}

void RandomInput::step() {
    // Counted before the action, so whatever is logged during this step carries the same number.
    ++steps_;
    // The weights add up to 100 and so read as percentages, in the order of the cases below: 50
    // for a click, 16 for a key, 3 for closing a window. A new action needs both a weight and a
    // case, or it falls into the default.
    const std::vector<double> weights{50, 6, 8, 4, 7, 16, 6, 3};
    std::discrete_distribution<int> action(weights.begin(), weights.end());
    try {
        switch (action(random_)) {
        case 0:
            click(1, false);
            break;
        case 1:
            click(3, false);
            break;
        case 2:
            click(1, true);
            break;
        case 3:
            drag();
            break;
        case 4:
            wheel();
            break;
        case 5:
            key();
            break;
        case 6:
            type();
            break;
        default:
            closeAWindow();
            break;
        }
    } catch (const std::exception& e) {
        // A widget that went away between the choice and the input, or a refused tool run: the
        // next step goes on.
        note("  (not sent: " + std::string(e.what()) + ")");
    }
}

// Only answers how long to wait; the caller does the waiting. About one pause in 25 is long, which
// gives slower background work time to finish between inputs. It draws from the same generator, so
// calling it is part of the seeded sequence.
std::chrono::milliseconds RandomInput::pause() {
    if (chance(0.04))
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(400, 1500)(random_));
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(15, 150)(random_));
}

// A double click also asks pickTarget to prefer item views, where it opens or edits a row. Button
// 3 is the right one.
void RandomInput::click(int button, bool twice) {
    const auto target = pickTarget(twice);
    if (!target)
        return note(std::to_string(steps_) + " click: nothing to click");
    note(std::to_string(steps_) +
         (twice         ? " double-click "
          : button == 3 ? " right-click "
                        : " click ") +
         describe(*target));
    OrvaneTesting::realClick(target->widget, target->at, button, twice ? 2 : 1);
}

void RandomInput::drag() {
    // Both ends are drawn before either is checked, and they may fall on the same widget, which
    // makes a short drag within it.
    const auto from = pickTarget(true);
    const auto to = pickTarget(true);
    if (!from || !to)
        return note(std::to_string(steps_) + " drag: nothing to drag");
    note(std::to_string(steps_) + " drag " + describe(*from) + " to " + describe(*to));
    OrvaneTesting::realDrag(from->widget, from->at, to->widget, to->at);
}

void RandomInput::wheel() {
    const auto target = pickTarget(false);
    if (!target)
        return note(std::to_string(steps_) + " wheel: nowhere");
    const bool down = chance(0.6);
    note(std::to_string(steps_) + (down ? " wheel down " : " wheel up ") + describe(*target));
    OrvaneTesting::realWheel(target->widget, target->at, down);
}

// No target is chosen: the chord goes wherever the keyboard focus is, and is sent even when no
// widget has it. The focus is read before sending because the key itself may move it.
void RandomInput::key() {
    const std::string& chord = keys()[size_t(pick(int(keys().size())))];
    const QWidget* focus = QApplication::focusWidget();
    note(std::to_string(steps_) + " key " + chord + " to " +
         (focus ? std::string(focus->metaObject()->className()) + "#" + focus->objectName().toStdString()
                : std::string("(no focus)")));
    OrvaneTesting::realKey(chord);
}

// Like key(), this relies on the focus left by earlier steps, so the text may reach a widget that
// takes no text.
void RandomInput::type() {
    const std::string& text = texts()[size_t(pick(int(texts().size())))];
    note(std::to_string(steps_) + " type '" + text + "'");
    OrvaneTesting::realType(text);
}

void RandomInput::closeAWindow() {
    const std::vector<QWidget*> shown = windows();
    // Popups are dropped because they close by a click elsewhere or Escape; dialogs stay in and
    // can be asked to close like main windows.
    std::vector<QWidget*> closable;
    for (QWidget* window : shown)
        if (!(window->windowType() == Qt::Popup))
            closable.push_back(window);
    if (closable.empty())
        return note(std::to_string(steps_) + " close: no window");
    QWidget* window = closable[size_t(pick(int(closable.size())))];
    // The name and title are read before the request, as closing may destroy the window.
    note(std::to_string(steps_) + " close window " + window->metaObject()->className() + "#" +
         window->objectName().toStdString() + " '" + window->windowTitle().toStdString() + "'");
    OrvaneTesting::askWindowToClose(window);
}

} // namespace WindowExerciser
