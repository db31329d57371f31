/*
 * Shows message boxes in turn: one is open, and those that come meanwhile wait in a first-in,
 * first-out queue shared by the whole process. When the open box finishes or is deleted, the next
 * one takes its place.
 */
#include "Orvane/views/main/OneNoticeAtATime.hpp"

#include <QMessageBox>
#include <QPointer>

#include <deque>

namespace Orvane {

namespace {

QPointer<QMessageBox>& shownNotice() {
    static QPointer<QMessageBox> shown;
    return shown;
}

std::deque<QPointer<QMessageBox>>& waitingNotices() {
    static std::deque<QPointer<QMessageBox>> waiting;
    return waiting;
}

void showNext();

void show(QMessageBox* box) {
    shownNotice() = box;
    // Closed by its button or deleted unanswered, the next one's turn comes either way.
    QObject::connect(box, &QDialog::finished, box, [box] {
        if (shownNotice() == box)
            showNext();
    });
    // A box that finished has already handed its place on, so its later deletion finds the next
    // box there and does nothing.
    QObject::connect(box, &QObject::destroyed, [] {
        if (shownNotice().isNull())
            showNext();
    });
    box->open();
}

void showNext() {
    shownNotice() = nullptr;
    auto& waiting = waitingNotices();
    while (!waiting.empty()) {
        QPointer<QMessageBox> next = waiting.front();
        waiting.pop_front();
        if (next) {
            show(next);
            return;
        }
    }
}

} // namespace

void openNotice(QMessageBox* box) {
    if (shownNotice() && shownNotice()->isVisible()) {
        waitingNotices().emplace_back(box);
        return;
    }
    show(box);
}

} // namespace Orvane
