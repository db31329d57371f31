#pragma once

class QWidget;

namespace Orvane {

class GuidedBuildWizard;
class MainWindowModel;

// The main window's "Guided Build": makes room for the sheet (within the screen), readies the
// configuration for it and opens it, window-modal over `window`. The sheet and its state go away
// when it closes; the choices made in it stay in the view model.
GuidedBuildWizard* startGuidedBuild(MainWindowModel& model, QWidget* window);

} // namespace Orvane
