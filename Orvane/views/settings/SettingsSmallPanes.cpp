/*
 * Builds the debug pane, a single switch, and the remote access pane, which also holds secret
 * tokens. Ordinary settings are bound to the user defaults, but tokens go through SecretStore,
 * whose answers arrive later in callbacks and signals. Each token field therefore has its own
 * small cycle: ask, wait while disabled, show the token or the trouble, and write when the user
 * leaves the field after an edit. The field's modified flag decides whether there is anything to
 * write.
 */
#include "Orvane/views/settings/SettingsSmallPanes.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/secrets/KeychainWording.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

// Only stores the switch; the copy its text describes is not made here.
SettingsDebugPane::SettingsDebugPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    QVBoxLayout* diagnostics = addSection("Diagnostics", "ladybug");
    addToggle(
        diagnostics, DebugPaneSettings::debugMode, "Debug mode",
        uiText("After a build, also writes an .hdf copy for inspection in UAE: PiStorm builds export their "
               "Amiga (RDB) partition, Classic images are copied as they are. Emulator builds are .hdf files "
               "already, so nothing extra is written."));
    finish();
}

// The token fields register no refresher, so a change of the user defaults never asks the keychain
// again or disturbs a token being typed.
SettingsRemoteAccessPane::SettingsRemoteAccessPane(SettingsContext context, QWidget* parent)
    : SettingsPaneWidget(std::move(context), parent) {
    using namespace RemoteAccessPaneSettings;
    QVBoxLayout* rovik = addSection("rovik", "antenna.radiowaves.left.and.right");
    addToggle(rovik, rovikAutostart, "Start rovik at boot");
    auto* rovikForm = new QFormLayout;
    rovikForm->addRow(uiText("Port"), boundNumberField(rovikPort));
    addTokenField(rovikForm, SecretStore::rovikTokenAccount);
    rovik->addLayout(rovikForm);

    QVBoxLayout* home = addSection("Home Assistant (diz2ur)", "house.badge.wifi.fill");
    auto* homeForm = new QFormLayout;
    homeForm->addRow(uiText("Host"), boundField(diz2urHost, uiText("homeassistant.local")));
    homeForm->addRow(uiText("Port"), boundNumberField(diz2urPort));
    // The setting's fallback serves as placeholder, so an empty field shows the fallback label in
    // grey.
    homeForm->addRow(uiText("Label"), boundField(diz2urLabel, QString::fromUtf8(diz2urLabel.fallback)));
    addTokenField(homeForm, SecretStore::diz2urTokenAccount);
    home->addLayout(homeForm);
    home->addWidget(
        caption(uiText("With a token, the built image is personal — the token controls your whole "
                       "house.")));
    finish();
}

namespace {

// What the field's place-holder says of a read that gave no token.
QString unreadPlaceholder(const SecretRead& read) {
    // The last two problems have no short wording and leave the switch for the general text. A new
    // kind of problem needs a look both here and in unreadText, which divides the cases in the
    // same way.
    switch (read.problem) {
    case KeychainProblem::noKeychain:
        return uiText("No keychain on this desktop");
    case KeychainProblem::locked:
        return uiText("The keychain is locked");
    case KeychainProblem::notAnswered:
        return uiText("The keychain has not answered");
    case KeychainProblem::failed:
    case KeychainProblem::notKept:
        break;
    }
    return uiText("Not read from the keychain");
}

// What the line under the field says of it.
QString unreadText(const SecretRead& read) {
    switch (read.problem) {
    case KeychainProblem::noKeychain:
        return uiText("There is no keychain on this desktop, so no saved token can be read and a token "
                      "typed here is kept only until Orvane quits.");
    case KeychainProblem::locked:
        return uiText("The keychain is locked, so the saved token was not read. Unlock it and ask again; "
                      "a token typed here replaces the saved one.");
    case KeychainProblem::notAnswered:
        return uiText("The keychain has not answered, so the saved token was not read. Ask again once it "
                      "does; a token typed here replaces the saved one.");
    // These two carry their reason in the read itself, so the general sentence below inserts it
    // through keychainTrouble.
    case KeychainProblem::failed:
    case KeychainProblem::notKept:
        break;
    }
    return uiText("The saved token was not read: %1. A token typed here replaces it.")
        .arg(keychainTrouble(read));
}

} // namespace

// The lambdas below keep the account pointer and not a copy of its text, so it must outlive the
// pane; both callers pass a constant of SecretStore. The store must outlive the pane too, as
// leaving the field calls it.
void SettingsRemoteAccessPane::addTokenField(QFormLayout* form, const char* account) {
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromUtf8(account));
    field->setEchoMode(QLineEdit::Password);
    SecretStore* secrets = context().secrets;
    // Without a store the row still appears, disabled, and the early return skips every connection
    // that would use the null pointer.
    if (!secrets) {
        form->addRow(uiText("Token"), field);
        field->setEnabled(false);
        field->setPlaceholderText(uiText("No keychain available"));
        return;
    }
    // What the keychain refused, right under the field it is about, and a way to ask again.
    auto* cell = new QWidget(this);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* problem = warning(QString());
    problem->setObjectName(QString::fromUtf8(account) + ".problem");
    // Hidden explicitly, so that showing the pane does not show an empty line; only tell makes it
    // visible.
    problem->hide();
    auto* askAgain = new QPushButton(uiText("Ask Again"), cell);
    askAgain->setObjectName(QString::fromUtf8(account) + ".askAgain");
    askAgain->hide();
    auto* problemRow = new QHBoxLayout;
    problemRow->setSpacing(8);
    problemRow->addWidget(problem, 1);
    problemRow->addWidget(askAgain, 0, Qt::AlignTop);
    column->addWidget(field);
    column->addLayout(problemRow);
    form->addRow(uiText("Token"), cell);
    // The one way to change the line under the field: a text shows it, an empty text hides it.
    const auto tell = [problem](const QString& text) {
        problem->setText(text);
        problem->setVisible(!text.isEmpty());
    };
    // The keychain may wait for its user at a desktop prompt: the field waits with it, closed to
    // typing, so the answer never replaces what the user typed. A locked keychain never reads as
    // an empty token.
    const auto ask = [field, secrets, account, tell, askAgain] {
        field->setEnabled(false);
        field->setPlaceholderText(uiText("Asking the keychain…"));
        askAgain->hide();
        tell(QString());
        secrets->getLater(
            QString::fromUtf8(account), field, [field, tell, askAgain](const SecretRead& stored) {
                // A failed read and a token that does not exist both leave the field empty; the
                // placeholder and the line below tell them apart. With a locked keychain, the
                // field is empty, the placeholder says it is locked, and Ask Again appears.
                field->setText(stored.isFound() ? stored.value : QString());
                // Loaded text is not an edit, so leaving the field untouched does not write the
                // token back.
                field->setModified(false);
                field->setEnabled(true);
                field->setPlaceholderText(stored.isFailed() ? unreadPlaceholder(stored)
                                                            : uiText("Stored in the keychain"));
                if (stored.isFailed())
                    tell(unreadText(stored));
                // Asking again can help with a locked or silent keychain, but not where there is
                // none.
                askAgain->setVisible(stored.isFailed() && stored.problem != KeychainProblem::noKeychain);
            });
    };
    // The first read starts as the pane is built; the button repeats the very same steps.
    ask();
    connect(askAgain, &QPushButton::clicked, this, ask);
    // The store reports for all accounts, so both token fields hear each signal and must compare
    // the name. The label is the context object, which ends the connection when the label that
    // tell writes to is destroyed.
    connect(secrets, &SecretStore::writeFailed, problem,
            [account, tell](const QString& failed, const QString& trouble) {
                if (failed == QString::fromUtf8(account))
                    tell(uiText("The token is not saved: %1.").arg(trouble));
            });
    // This text stays until a confirmation clears it or another message replaces it.
    connect(secrets, &SecretStore::writeUnconfirmed, problem, [account, tell](const QString& unconfirmed) {
        if (unconfirmed == QString::fromUtf8(account))
            tell(uiText("The keychain has not answered yet whether it saved the token. Orvane asks it again "
                        "and says so here if it did not."));
    });
    connect(secrets, &SecretStore::writeConfirmed, problem, [account, tell](const QString& confirmed) {
        if (confirmed == QString::fromUtf8(account))
            tell(QString());
    });
    // Written when the user leaves the field, so the keychain is not asked at every key.
    connect(field, &QLineEdit::editingFinished, this, [field, secrets, account, tell, askAgain] {
        if (field->isModified()) {
            // The old message goes before the write starts, so a failure reported for this write
            // is not wiped out.
            tell(QString());
            // Asking again now would replace the newly typed token with the answer of the
            // keychain.
            askAgain->hide();
            // An emptied field counts as an edit as well and hands the empty text to the store.
            secrets->setLater(field->text(), QString::fromUtf8(account));
        }
        field->setModified(false);
    });
}

} // namespace Orvane
