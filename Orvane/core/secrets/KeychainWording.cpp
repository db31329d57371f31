#include "Orvane/core/secrets/KeychainWording.hpp"

namespace Orvane {

QString keychainTrouble(KeychainProblem problem, const QString& reason) {
    switch (problem) {
    case KeychainProblem::noKeychain:
        return QStringLiteral("there is no keychain on this desktop");
    case KeychainProblem::locked:
        return QStringLiteral("the keychain is locked");
    case KeychainProblem::notAnswered:
        return QStringLiteral("the keychain has not answered yet");
    case KeychainProblem::notKept:
        return QStringLiteral("the keychain did not keep it");
    case KeychainProblem::failed:
        break;
    }
    QString said = reason.trimmed();
    while (said.endsWith('.'))
        said.chop(1);
    return said.isEmpty() ? QStringLiteral("the keychain gave an error")
                          : QStringLiteral("the keychain gave an error: %1").arg(said);
}

} // namespace Orvane
