#include "Orvane/views/main/WindowKeys.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QWidget>

namespace Orvane {

void addWindowKeys(QWidget* window) {
    auto* closing = new QAction(window);
    closing->setObjectName(QStringLiteral("closeWindow"));
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)}) {
        if (!keys.contains(key))
            keys << key;
    }
    closing->setShortcuts(keys);
    QObject::connect(closing, &QAction::triggered, window, &QWidget::close);
    window->addAction(closing);

    auto* quitting = new QAction(window);
    quitting->setObjectName(QStringLiteral("quitApplication"));
    quitting->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QObject::connect(quitting, &QAction::triggered, qApp, &QApplication::closeAllWindows);
    window->addAction(quitting);
}

} // namespace Orvane
