#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fleetkit/agent/AgentDiscovery.hpp"

namespace FleetKit {

// What the machine sheet asks once it has checked what a machine's agent offers, and the answers
// it gives. Nothing is sent to the agent (no token, no VNC password) before the user answers.
struct TransportQuestion {
    enum class Answer {
        trustCertificate,   // pin the key shown and speak TLS with it
        connectUnencrypted, // speak plain text, as the user agreed
        tryAgain,           // check once more
        saveUnchecked       // keep the machine, nothing sent to it until it is checked
    };
    std::string text;
    std::vector<Answer> answers;
};

// `hadTrustedKey`: a TLS key of this host and port was trusted before (an agent that loses its
// TLS may be someone else's).
TransportQuestion transportQuestion(const std::string& host, uint16_t port, const TransportCheck& check,
                                    bool hadTrustedKey);

// The button of an answer; "Add Unchecked" or "Save Unchecked" as the sheet adds or edits.
std::string answerLabel(TransportQuestion::Answer answer, bool adding);
// The answer's button's object name ("trustCertificate", "connectUnencrypted", "tryAgain",
// "saveUnchecked").
const char* answerName(TransportQuestion::Answer answer);

} // namespace FleetKit
