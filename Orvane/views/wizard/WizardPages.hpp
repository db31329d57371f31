#pragma once

#include "Orvane/core/wizard/GuidedStep.hpp"

class QWidget;

namespace Orvane {

class GuidedBuild;

// The page of a step, made afresh each time the step comes on screen.
QWidget* makeGuidedStepPage(GuidedStep step, GuidedBuild& guided, QWidget* parent);

// The pages, one maker per file.
QWidget* makeWelcomePage(GuidedBuild& guided, QWidget* parent);
QWidget* makePlatformPage(GuidedBuild& guided, QWidget* parent);
QWidget* makeHardwarePage(GuidedBuild& guided, QWidget* parent);
QWidget* makeMediaPage(GuidedBuild& guided, QWidget* parent);
QWidget* makeLicensedFilesPage(GuidedBuild& guided, QWidget* parent);
QWidget* makeDisplayPage(GuidedBuild& guided, QWidget* parent);
QWidget* makeLanguagePage(GuidedBuild& guided, QWidget* parent);
QWidget* makeSoftwarePage(GuidedBuild& guided, QWidget* parent);
QWidget* makeOwnFilesPage(GuidedBuild& guided, QWidget* parent);
QWidget* makeDestinationPage(GuidedBuild& guided, QWidget* parent);
QWidget* makeReviewPage(GuidedBuild& guided, QWidget* parent);

} // namespace Orvane
