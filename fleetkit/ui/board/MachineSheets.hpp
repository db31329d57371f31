#pragma once

#include <QDialog>

class QVBoxLayout;

#include <optional>
#include <vector>

#include "fleetkit/agent/AgentDiscovery.hpp"
#include "fleetkit/fleet/Machine.hpp"
#include "fleetkit/ui/board/MachineForm.hpp"
#include "fleetkit/ui/board/TransportQuestion.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"
#include "fleetkit/ui/qt/Watch.hpp"

class QLineEdit;

namespace FleetKit {

class Surface;
class WBButton;
class WrappedText;

// The sheet that adds a machine by hand or edits a saved one: name, host, port and the agent's
// token (masked). Saving is possible once a host is typed. How the agent is reached is settled
// here, with the user's word: saving a new machine (or one whose host, port or connection is to be
// settled again) first checks what the agent offers, sending it nothing, and asks: trust the
// certificate's key shown, or agree to an unencrypted connection, or keep the machine unchecked.
// A machine on TLS offers "Forget Certificate" (its key is checked and trusted again at the next
// save), one in plain text "Check Again". The keychain is asked on a worker and the sheet says so
// while it waits (its prompt may be open on the desktop); when it does not take the token, the
// sheet says so and stays open with the token typed until it is saved. A token the keychain
// could not give is an empty field with the reason under it.
class MachineSheet : public QDialog {
    Q_OBJECT
public:
    MachineSheet(const FleetContext& context, const std::optional<Machine>& existing,
                 QWidget* parent = nullptr);

    QLineEdit* field(const char* name) const;
    WBButton* saveButton() const { return save_; }
    // Present while the machine is settled on TLS.
    WBButton* forgetButton() const { return forget_; }
    // Present while the machine is settled on plain text.
    WBButton* checkAgainButton() const { return checkAgain_; }
    // "Check Again" and save at once: what the agent offers now is checked and asked about.
    void checkAgain();
    // The question after a check (or "Checking…" during one), with its answer buttons; hidden while
    // there is none.
    QWidget* questionPanel() const;
    QString questionText() const;
    std::vector<WBButton*> answerButtons() const;
    // The keychain's trouble with this machine's token; empty while there is none.
    QString problemText() const;
    // What the sheet waits for from the keychain; empty while it waits for nothing.
    QString keychainText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    MachineForm form() const;
    void save();
    bool needsCheck(const Machine& machine) const;
    void check(const Machine& machine);
    void ask(const Machine& machine, const TransportCheck& check);
    void answer(const Machine& machine, const TransportCheck& check, TransportQuestion::Answer choice);
    void commit(const Machine& machine);
    void tokenSaved(const Machine& machine, const std::optional<std::string>& problem);
    // After a save that did not end with the token in the keychain: what the store knows of it
    // now. A keychain that has not answered is waited for, not called a failure; once the store
    // has the token, the sheet is done.
    void showSaveOutcome();
    void clearQuestion();
    void showConnection();
    void buildConnection(QVBoxLayout* row);
    void showTokenState();
    void fitHeight();

    FleetContext context_;
    std::optional<Machine> existing_;
    bool recheck_ = false; // "Forget Certificate" or "Check Again" pressed
    int checks_ = 0;       // a result of an earlier check (or of one the user edited past) is dropped
    QLineEdit* name_;
    QLineEdit* host_;
    QLineEdit* port_;
    QLineEdit* token_;
    QWidget* connectionBox_;
    WrappedText* connection_ = nullptr;
    WBButton* forget_ = nullptr;
    WBButton* checkAgain_ = nullptr;
    Surface* question_;
    WrappedText* questionText_;
    QWidget* answers_;
    WrappedText* problem_;
    WrappedText* keychain_;
    WBButton* save_;
    bool savingToken_ = false;
    bool tokenUnsettled_ = false; // saved, not its token: the store's later word counts
    bool watchingStore_ = false;
    Watches watches_;
};

// The sheet that sweeps the local network for agents, with the token they use.
class ScanSheet : public QDialog {
    Q_OBJECT
public:
    ScanSheet(const FleetContext& context, QWidget* parent = nullptr);
    QLineEdit* tokenField() const { return token_; }

private:
    FleetContext context_;
    QLineEdit* token_;
};

} // namespace FleetKit
