/*
 * Translates the pattern first and then fills in the name, so one translation serves every
 * partition.
 */
#include "Orvane/core/buildscreen/LayoutTexts.hpp"

#include <QCoreApplication>

namespace Orvane {

QString addedToLastPartitionTitle(const BuildKit::AmigaPartition& last) {
    return QCoreApplication::translate("PartitionBudget", "Added to %1")
        .arg(QString::fromStdString(last.name));
}

} // namespace Orvane
