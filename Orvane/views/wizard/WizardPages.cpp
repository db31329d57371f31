#include "Orvane/views/wizard/WizardPages.hpp"

namespace Orvane {

QWidget* makeGuidedStepPage(GuidedStep step, GuidedBuild& guided, QWidget* parent) {
    switch (step) {
    case GuidedStep::welcome:
        return makeWelcomePage(guided, parent);
    case GuidedStep::platform:
        return makePlatformPage(guided, parent);
    case GuidedStep::hardware:
        return makeHardwarePage(guided, parent);
    case GuidedStep::media:
        return makeMediaPage(guided, parent);
    case GuidedStep::extras:
        return makeLicensedFilesPage(guided, parent);
    case GuidedStep::display:
        return makeDisplayPage(guided, parent);
    case GuidedStep::language:
        return makeLanguagePage(guided, parent);
    case GuidedStep::software:
        return makeSoftwarePage(guided, parent);
    case GuidedStep::transfer:
        return makeOwnFilesPage(guided, parent);
    case GuidedStep::destination:
        return makeDestinationPage(guided, parent);
    case GuidedStep::review:
        break;
    }
    return makeReviewPage(guided, parent);
}

} // namespace Orvane
