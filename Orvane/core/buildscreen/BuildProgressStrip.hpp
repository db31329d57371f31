#pragma once

#include <QObject>

#include <optional>

#include "Orvane/core/model/StatusBannerContent.hpp"

namespace Orvane {

class BuildController;
class CardWriteProgress;

// What the strip under the top bar shows: the running build (its progress and Cancel), then, once
// the build has ended, how it ended, in the same place, until the user dismisses it or the next
// build begins. The strip does not vanish as a build ends, so nothing moves up under the pointer:
// a click meant for Cancel that comes just after the end meets the harmless "Dismiss".
class BuildProgressStrip : public QObject {
    Q_OBJECT
public:
    BuildProgressStrip(BuildController& build, CardWriteProgress& cardWrite, QObject* parent = nullptr);

    // Nothing before the first build ends, and nothing once its ending is dismissed.
    std::optional<StatusBannerContent> content();
    void dismiss();

signals:
    void changed();

private:
    BuildController& build_;
    CardWriteProgress& cardWrite_;
    bool dismissed_ = false;
};

} // namespace Orvane
