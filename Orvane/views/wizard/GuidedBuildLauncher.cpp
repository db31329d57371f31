/*
 * Enlarges the window if needed, then opens the guided build over it and returns at once. The
 * build object and the wizard live on the heap and clean up after themselves when the wizard
 * closes.
 */
#include "Orvane/views/wizard/GuidedBuildLauncher.hpp"

#include <QScreen>

#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/wizard/GuidedBuild.hpp"
#include "Orvane/core/wizard/GuidedBuildGeometry.hpp"
#include "Orvane/views/wizard/GuidedBuildWizard.hpp"

namespace Orvane {

GuidedBuildWizard* startGuidedBuild(MainWindowModel& model, QWidget* window) {
    if (window) {
        const QRect frame = window->frameGeometry();
        const QRect inner = window->geometry();
        // The frame includes the title bar and borders, but setGeometry takes the inner area. With
        // the frame at 100, 100 and the inner area at 108, 130, the left and top margins are 8 and
        // 30.
        const QMargins decoration(inner.left() - frame.left(), inner.top() - frame.top(),
                                  frame.right() - inner.right(), frame.bottom() - inner.bottom());
        const QRect available = window->screen() ? window->screen()->availableGeometry() : QRect();
        const QRect grown = GuidedBuildGeometry::grownWindowFrame(frame, available);
        if (grown != frame)
            window->setGeometry(grown.marginsRemoved(decoration));
    }
    GuidedBuild::prepareOpening(model.context());
    auto* guided = new GuidedBuild(model);
    auto* wizard = new GuidedBuildWizard(*guided, window);
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    // The wizard works on a reference to the build, so the build must go second. It has no parent,
    // and this connection is what frees it.
    QObject::connect(wizard, &QObject::destroyed, guided, &QObject::deleteLater);
    wizard->placeOver(window);
    wizard->open();
    return wizard;
}

} // namespace Orvane
