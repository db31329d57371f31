#pragma once

#include <exception>
#include <string>

namespace BuildKit {

// Why an Emu68 update or restore of a card cannot go on; what() is the localised sentence.
class Emu68UpdateError : public std::exception {
public:
    enum class Kind { notAPiStormImage, verifyFailed, unknownBoard, noBackup, interruptedUpdate };

    static Emu68UpdateError notAPiStormImage(std::string detail);
    static Emu68UpdateError verifyFailed(std::string fileName);
    static Emu68UpdateError unknownBoard();
    static Emu68UpdateError noBackup();
    static Emu68UpdateError interruptedUpdate();

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Emu68UpdateError(Kind kind, std::string detail);
    Kind kind_;
    std::string detail_;
    std::string description_;
};

} // namespace BuildKit
