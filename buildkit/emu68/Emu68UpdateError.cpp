/*
 * Pairs each failure kind with a localised sentence. The named factories are the only way to
 * construct one from outside, and the constructor builds the text at once, so what() merely hands
 * out a pointer into a string the object owns.
 */
#include "buildkit/emu68/Emu68UpdateError.hpp"

#include "buildkit/model/Localization.hpp"

namespace BuildKit {

// The parameter has been moved from by the time the body runs, so the sentences below must read
// detail_, not detail.
Emu68UpdateError::Emu68UpdateError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
    switch (kind_) {
    case Kind::notAPiStormImage:
        description_ = localized("This is not a PiStorm image: %@.", {detail_});
        break;
    case Kind::verifyFailed:
        description_ = localized("Writing %@ could not be verified; the card may need a restore.", {detail_});
        break;
    case Kind::unknownBoard:
        description_ = localized("The PiStorm board could not be determined — pick it, then try again.");
        break;
    case Kind::noBackup:
        description_ = localized("There is no previous Emu68 on this card to restore.");
        break;
    case Kind::interruptedUpdate:
        description_ = localized("A previous Emu68 update on this card did not finish. Restore it first.");
        break;
    }
}

Emu68UpdateError Emu68UpdateError::notAPiStormImage(std::string detail) {
    // The braces reach the private constructor, which works only while it is not marked explicit.
    return {Kind::notAPiStormImage, std::move(detail)};
}
Emu68UpdateError Emu68UpdateError::verifyFailed(std::string fileName) {
    return {Kind::verifyFailed, std::move(fileName)};
}
Emu68UpdateError Emu68UpdateError::unknownBoard() {
    return {Kind::unknownBoard, ""};
}
Emu68UpdateError Emu68UpdateError::noBackup() {
    return {Kind::noBackup, ""};
}
Emu68UpdateError Emu68UpdateError::interruptedUpdate() {
    return {Kind::interruptedUpdate, ""};
}

} // namespace BuildKit
