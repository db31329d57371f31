#include "fleetkit/ui/board/TransportQuestion.hpp"

#include "fleetkit/agent/TlsPins.hpp"

namespace FleetKit {

namespace {

std::string tlsAttempt(uint16_t port, const std::string& failure) {
    if (port == 65535)
        return "TLS: " + failure;
    return "TLS on port " + std::to_string(port + 1) + ": " + failure;
}

} // namespace

TransportQuestion transportQuestion(const std::string& host, uint16_t port, const TransportCheck& check,
                                    bool hadTrustedKey) {
    using Answer = TransportQuestion::Answer;
    const std::string where = host + ":" + std::to_string(port);
    switch (check.kind) {
    case TransportCheck::Kind::tls:
        return {"The agent at " + where +
                    " offers TLS. The SHA-256 fingerprint of its certificate's key is\n" +
                    groupedFingerprint(check.fingerprint) +
                    "\nTrust it only if it is the fingerprint the agent shows on the Amiga. From then on "
                    "this machine's agent is spoken to over TLS with this key only: its commands, its token "
                    "and file transfers are encrypted. The VNC screen, the keys typed into it and the VNC "
                    "password are not: anyone on the network can read them.",
                {Answer::trustCertificate}};
    case TransportCheck::Kind::plainOnly:
        return {"The agent at " + where + " offers no encryption (" + tlsAttempt(port, check.tlsFailure) +
                    "). If you connect, its commands, its token and file transfers cross the network in "
                    "plain text, readable by anyone on it, every time this machine is spoken to. The VNC "
                    "screen, the keys typed into it and the VNC password are never encrypted, with TLS or "
                    "without." +
                    (hadTrustedKey ? "\nA TLS key of this agent was trusted before: an agent that has lost "
                                     "its TLS may be someone else's."
                                   : ""),
                {Answer::connectUnencrypted}};
    case TransportCheck::Kind::unreachable:
        break;
    }
    return {"Nothing answers at " + host + " (" + tlsAttempt(port, check.tlsFailure) + "; port " +
                std::to_string(port) + ": " + check.plainFailure +
                "). Nothing is sent to a machine until you have settled how to reach it: try again once it "
                "is on, or keep it unchecked and settle it later with Edit\u2026",
            {Answer::tryAgain, Answer::saveUnchecked}};
}

namespace {

struct AnswerText {
    TransportQuestion::Answer answer;
    const char* name;
    const char* label;
};

constexpr AnswerText answerTexts[] = {
    {TransportQuestion::Answer::trustCertificate, "trustCertificate", "Trust Certificate"},
    {TransportQuestion::Answer::connectUnencrypted, "connectUnencrypted", "Connect Unencrypted"},
    {TransportQuestion::Answer::tryAgain, "tryAgain", "Try Again"},
    {TransportQuestion::Answer::saveUnchecked, "saveUnchecked", "Save Unchecked"},
};

const AnswerText& textOf(TransportQuestion::Answer answer) {
    for (const auto& text : answerTexts)
        if (text.answer == answer)
            return text;
    return answerTexts[0];
}

} // namespace

std::string answerLabel(TransportQuestion::Answer answer, bool adding) {
    if (answer == TransportQuestion::Answer::saveUnchecked && adding)
        return "Add Unchecked";
    return textOf(answer).label;
}

const char* answerName(TransportQuestion::Answer answer) {
    return textOf(answer).name;
}

} // namespace FleetKit
