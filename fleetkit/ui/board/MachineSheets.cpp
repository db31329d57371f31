#include "fleetkit/ui/board/MachineSheets.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "fleetkit/agent/TlsPins.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"
#include "fleetkit/ui/look/WrappedText.hpp"

namespace FleetKit {

namespace W = Workbench;

namespace {

// Long enough for a TLS handshake over a slow network and a connection to the plain port.
constexpr std::chrono::milliseconds checkLimit{8000};

// A sheet's frame: the grey surface, its padding and its title.
QVBoxLayout* sheetFrame(QDialog& sheet, int width, const QString& title) {
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setWindowTitle(title);
    sheet.setFixedWidth(width);
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, W::gray());
    sheet.setPalette(palette);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* heading = W::label(title, 13, Qt::black, true, &sheet);
    heading->setObjectName("sheetTitle");
    column->addWidget(heading);
    return column;
}

QLineEdit* entry(QWidget* parent, const char* name, const QString& placeholder, const std::string& text) {
    auto* field = new QLineEdit(W::text(text), parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(placeholder);
    return field;
}

} // namespace

MachineSheet::MachineSheet(const FleetContext& context, const std::optional<Machine>& existing,
                           QWidget* parent)
    : QDialog(parent), context_(context), existing_(existing) {
    setObjectName("machineSheet");
    auto* column =
        sheetFrame(*this, 400, existing ? QStringLiteral("Edit machine") : QStringLiteral("Add a machine"));
    const MachineForm initial = existing ? MachineForm::of(*existing) : MachineForm{};
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    name_ = entry(this, "name", QStringLiteral("A1200"), initial.name);
    host_ = entry(this, "host", QStringLiteral("192.168.0.x"), initial.host);
    port_ = entry(this, "port", QStringLiteral("7846"), initial.port);
    token_ = entry(this, "token", QStringLiteral("your agent's token"), initial.token);
    token_->setEchoMode(QLineEdit::Password);
    int row = 0;
    for (auto [title, field] : {std::pair{"Name", name_}, std::pair{"Host", host_}, std::pair{"Port", port_},
                                std::pair{"Token", token_}}) {
        grid->addWidget(W::label(QString::fromLatin1(title), 12, Qt::black, false, this), row, 0);
        grid->addWidget(field, row++, 1);
    }
    column->addLayout(grid);
    auto* help =
        W::label(QStringLiteral("The token is whatever you passed to `rovik TOKEN=\u2026`. Leave blank only "
                                "if the agent runs open."),
                 10, W::darkGray(), false, this);
    help->setWordWrap(true);
    column->addWidget(help);

    // Built for a saved machine, and for a new one once it is saved (when its token is not).
    connectionBox_ = new QWidget(this);
    auto* connectionColumn = new QVBoxLayout(connectionBox_);
    connectionColumn->setContentsMargins(0, 0, 0, 0);
    connectionBox_->hide();
    column->addWidget(connectionBox_);
    if (existing)
        buildConnection(connectionColumn);

    question_ = new Surface(W::faded(W::white(), 0.55), Surface::Edge::sunken, this);
    question_->setObjectName("transportQuestion");
    auto* questionColumn = new QVBoxLayout(question_);
    questionColumn->setContentsMargins(8, 8, 8, 8);
    questionColumn->setSpacing(8);
    questionText_ = new WrappedText(W::font(11), Qt::black, question_);
    questionText_->setObjectName("questionText");
    questionColumn->addWidget(questionText_);
    answers_ = new QWidget(question_);
    auto* answerRow = new QHBoxLayout(answers_);
    answerRow->setContentsMargins(0, 0, 0, 0);
    answerRow->setSpacing(8);
    answerRow->addStretch(1);
    questionColumn->addWidget(answers_);
    question_->hide();
    column->addWidget(question_);

    problem_ = new WrappedText(W::font(10), W::red(), this);
    problem_->setObjectName("tokenProblem");
    problem_->hide();
    column->addWidget(problem_);
    keychain_ = new WrappedText(W::font(10), W::darkGray(), this);
    keychain_->setObjectName("keychainWait");
    keychain_->hide();
    column->addWidget(keychain_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new WBButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("cancel");
    save_ = new WBButton(existing ? QStringLiteral("Save") : QStringLiteral("Add"), this);
    save_->setObjectName("save");
    // Return in a field presses it; while it is disabled or hidden for a question, Return does nothing.
    save_->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &MachineSheet::save);
    connect(host_, &QLineEdit::textChanged, this, &MachineSheet::showTokenState);
    if (existing) {
        watches_.watch(context_.store->machines, [this](const auto&) { showTokenState(); });
        watches_.watch(context_.store->tokensBeingRead, [this](size_t) { showTokenState(); });
    } else {
        showTokenState();
    }
    // A question asked about another host or port no longer holds.
    for (QLineEdit* field : {host_, port_})
        connect(field, &QLineEdit::textEdited, this, &MachineSheet::clearQuestion);
}

// The height its content needs at its width, all of it: adjustSize() would stop a window at two
// thirds of the screen and cut the question's last lines off under the buttons.
void MachineSheet::fitHeight() {
    // Before it is shown its texts have no width yet, and would ask for a tall window.
    if (!isVisible())
        return;
    // The layouts keep each widget's height for a width until that widget says it changed: a text
    // set just now has not said so through every level yet.
    for (QWidget* child : findChildren<QWidget*>())
        child->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    // Its own least height, not the layout's: a wrapped text's least height follows the width it
    // had, which before the first layout was far too narrow.
    const int height = layout()->totalHeightForWidth(width());
    setMinimumHeight(height);
    resize(width(), height);
}

void MachineSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Its first size came before its texts knew their width: once they have it, the height too.
    QTimer::singleShot(0, this, &MachineSheet::fitHeight);
}

QLineEdit* MachineSheet::field(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

QWidget* MachineSheet::questionPanel() const {
    return question_;
}

QString MachineSheet::questionText() const {
    return questionText_->text();
}

std::vector<WBButton*> MachineSheet::answerButtons() const {
    std::vector<WBButton*> out;
    for (auto* button : answers_->findChildren<WBButton*>())
        out.push_back(button);
    return out;
}

QString MachineSheet::problemText() const {
    return problem_->isVisibleTo(this) ? problem_->text() : QString();
}

QString MachineSheet::keychainText() const {
    return keychain_->isVisibleTo(this) ? keychain_->text() : QString();
}

// A saved machine's token may still be on its way from the keychain: until it comes, the field
// cannot be edited and nothing can be saved over it. One the keychain could not give is empty,
// and the sheet says why.
void MachineSheet::showTokenState() {
    bool pending = false;
    if (existing_) {
        pending = context_.store->tokenPending(existing_->id);
        const bool wasPending = !token_->isEnabled();
        if (wasPending && !pending) {
            if (const auto saved = context_.store->machine(existing_->id))
                token_->setText(W::text(saved->token));
        }
        token_->setEnabled(!pending);
        token_->setPlaceholderText(pending ? QStringLiteral("asking the keychain\u2026")
                                           : QStringLiteral("your agent's token"));
        if (!savingToken_ && !problem_->isVisible() && context_.store->tokenUnread(existing_->id)) {
            problem_->setText(W::text("This machine's token was not read: " +
                                      context_.store->tokenUnreadReason(existing_->id).value_or("") +
                                      ". The field is empty for that reason: type the token to save it, or "
                                      "leave the field empty to keep the one the keychain holds."));
            problem_->show();
            fitHeight();
        }
    }
    save_->setEnabled(!host_->text().isEmpty() && !pending && !savingToken_);
}

void MachineSheet::buildConnection(QVBoxLayout* column) {
    auto* connectionRow = new QHBoxLayout;
    connectionRow->setSpacing(8);
    connection_ = new WrappedText(W::font(10), W::darkGray(), this);
    connection_->setObjectName("connection");
    connectionRow->addWidget(connection_, 1);
    if (existing_->transport == AgentTransport::tls) {
        forget_ = new WBButton(QStringLiteral("Forget Certificate"), this);
        forget_->setObjectName("forgetCertificate");
        forget_->setToolTip(
            QStringLiteral("Check the agent's key again when you save, and trust the one it shows then"));
        connectionRow->addWidget(forget_, 0, Qt::AlignTop);
    } else if (existing_->transport == AgentTransport::plain) {
        checkAgain_ = new WBButton(QStringLiteral("Check Again"), this);
        checkAgain_->setObjectName("checkAgain");
        checkAgain_->setToolTip(QStringLiteral("Check whether the agent offers TLS now when you save"));
        connectionRow->addWidget(checkAgain_, 0, Qt::AlignTop);
    }
    for (WBButton* button : {forget_, checkAgain_}) {
        if (!button)
            continue;
        connect(button, &QPushButton::clicked, this, [this, button] {
            recheck_ = true;
            button->hide();
            showConnection();
        });
    }
    column->addLayout(connectionRow);
    connectionBox_->show();
    showConnection();
}

void MachineSheet::checkAgain() {
    if (!checkAgain_ || !checkAgain_->isEnabled())
        return;
    checkAgain_->click();
    save();
}

void MachineSheet::showConnection() {
    if (!connection_ || !existing_)
        return;
    std::string text;
    if (recheck_) {
        text = "Connection: checked again when you save, and settled with your word.";
    } else if (existing_->transport == AgentTransport::tls) {
        const auto key =
            context_.pins ? context_.pins->pin(TlsPins::key(existing_->host, existing_->port)) : std::nullopt;
        text = key ? "Connection: TLS, trusted key " + groupedFingerprint(key->substr(0, 16)) +
                         " \u2026 The agent's commands, its token and file transfers are encrypted; the VNC "
                         "screen, keys and password are not."
                   : "Connection: TLS, but no key is trusted: saving checks the agent again.";
    } else if (existing_->transport == AgentTransport::plain) {
        text = "Connection: unencrypted, as you agreed. The agent's commands, its token and file transfers "
               "cross the network readable, as do the VNC screen, keys and password.";
    } else {
        text = "Connection: not settled yet; nothing is sent to the agent. Saving checks it and asks you.";
    }
    connection_->setText(W::text(text));
}

// A new machine, one whose connection is not settled (or to be settled again), or one moved to
// another host or port is checked before anything is saved; other edits are saved as they are.
bool MachineSheet::needsCheck(const Machine& machine) const {
    if (!existing_ || recheck_ || existing_->transport == AgentTransport::unsettled ||
        machine.host != existing_->host || machine.port != existing_->port)
        return true;
    return existing_->transport == AgentTransport::tls && context_.pins &&
           !context_.pins->pin(TlsPins::key(machine.host, machine.port));
}

MachineForm MachineSheet::form() const {
    return {name_->text().toStdString(), host_->text().toStdString(), port_->text().toStdString(),
            token_->text().toStdString()};
}

void MachineSheet::save() {
    const MachineForm typed = form();
    if (!typed.canSave() || savingToken_ || (existing_ && context_.store->tokenPending(existing_->id)))
        return;
    Machine machine = typed.machine(existing_);
    if (needsCheck(machine)) {
        check(machine);
        return;
    }
    machine.transport = existing_->transport;
    commit(machine);
}

void MachineSheet::clearQuestion() {
    ++checks_;
    question_->hide();
    save_->show();
    showTokenState();
    fitHeight();
}

void MachineSheet::check(const Machine& machine) {
    const int round = ++checks_;
    // Later, not now: "Try Again" is one of them, and its click is still being handled.
    for (WBButton* button : answerButtons()) {
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    questionText_->setText(W::text("Checking what the agent at " + machine.host + ":" +
                                   std::to_string(machine.port) + " offers\u2026"));
    question_->show();
    problem_->hide();
    // The question's answers take the place of Add or Save until the fields change.
    save_->hide();
    fitHeight();
    QPointer<MachineSheet> self(this);
    runBlocking<TransportCheck>(
        *context_.workers, context_.main,
        [host = machine.host, port = machine.port] { return checkTransport(host, port, checkLimit); },
        [self, round, machine](Outcome<TransportCheck> outcome) {
            if (!self || round != self->checks_)
                return;
            TransportCheck result;
            if (outcome.ok())
                result = *outcome.value;
            else
                result.tlsFailure = result.plainFailure = outcome.errorText();
            self->ask(machine, result);
        });
}

void MachineSheet::ask(const Machine& machine, const TransportCheck& check) {
    const bool hadTrustedKey =
        context_.pins && context_.pins->pin(TlsPins::key(machine.host, machine.port)).has_value();
    const TransportQuestion question = transportQuestion(machine.host, machine.port, check, hadTrustedKey);
    questionText_->setText(W::text(question.text));
    auto* row = static_cast<QHBoxLayout*>(answers_->layout());
    for (const auto choice : question.answers) {
        auto* button = new WBButton(W::text(answerLabel(choice, !existing_)), answers_);
        button->setObjectName(QString::fromLatin1(answerName(choice)));
        row->addWidget(button);
        // Now, not when the event loop gets to it: the sheet's height counts the answers' row.
        button->show();
        connect(button, &QPushButton::clicked, this,
                [this, machine, check, choice] { answer(machine, check, choice); });
    }
    question_->show();
    fitHeight();
}

void MachineSheet::answer(const Machine& asked, const TransportCheck& check,
                          TransportQuestion::Answer choice) {
    Machine machine = asked;
    // The fields as they are now: the name and token may have changed while the user read.
    const MachineForm typed = form();
    if (typed.canSave()) {
        const Machine now = typed.machine(existing_);
        if (now.host == asked.host && now.port == asked.port) {
            machine.name = now.name;
            machine.token = now.token;
        }
    }
    switch (choice) {
    case TransportQuestion::Answer::trustCertificate:
        if (context_.pins)
            context_.pins->trust(TlsPins::key(machine.host, machine.port), check.fingerprint);
        machine.transport = AgentTransport::tls;
        break;
    case TransportQuestion::Answer::connectUnencrypted:
        machine.transport = AgentTransport::plain;
        break;
    case TransportQuestion::Answer::tryAgain:
        this->check(machine);
        return;
    case TransportQuestion::Answer::saveUnchecked:
        machine.transport = AgentTransport::unsettled;
        break;
    }
    clearQuestion();
    recheck_ = false;
    commit(machine);
}

void MachineSheet::commit(const Machine& machine) {
    // The keychain may have to ask the user (a new or locked keyring): the sheet waits for its
    // answer without holding up anything else.
    savingToken_ = true;
    tokenUnsettled_ = false;
    problem_->hide();
    keychain_->setText(W::text("Saving the token in the keychain\u2026 If the desktop asks to unlock or "
                               "create a keyring, answer it there."));
    keychain_->show();
    showTokenState();
    fitHeight();
    QPointer<MachineSheet> self(this);
    const auto saved = [self, machine](const std::optional<std::string>& problem) {
        if (self)
            self->tokenSaved(machine, problem);
    };
    if (existing_)
        context_.store->update(machine, saved);
    else
        context_.store->add(machine, saved);
}

void MachineSheet::tokenSaved(const Machine& machine, const std::optional<std::string>& problem) {
    savingToken_ = false;
    keychain_->hide();
    if (!problem) {
        accept();
        return;
    }
    // The machine is saved; its token is not. From here on the sheet edits the saved machine, and
    // Save tries the keychain again.
    const bool added = !existing_;
    existing_ = machine;
    if (added) {
        setWindowTitle(QStringLiteral("Edit machine"));
        if (auto* heading = findChild<QLabel*>(QStringLiteral("sheetTitle")))
            heading->setText(QStringLiteral("Edit machine"));
        save_->setText(QStringLiteral("Save"));
        buildConnection(static_cast<QVBoxLayout*>(connectionBox_->layout()));
        watches_.watch(context_.store->machines, [this](const auto&) { showTokenState(); });
        watches_.watch(context_.store->tokensBeingRead, [this](size_t) { showTokenState(); });
    }
    tokenUnsettled_ = true;
    if (!std::exchange(watchingStore_, true))
        watches_.watch(context_.store->storeProblem, [this](const auto&) { showSaveOutcome(); });
    showSaveOutcome();
}

void MachineSheet::showSaveOutcome() {
    if (!tokenUnsettled_ || savingToken_ || !existing_)
        return;
    const auto problem = context_.store->tokenProblem(existing_->id);
    if (!problem) {
        tokenUnsettled_ = false;
        accept();
        return;
    }
    if (context_.store->tokenWriteUnanswered(existing_->id)) {
        problem_->hide();
        keychain_->setText(
            W::text("The machine is saved. The keychain has not answered yet whether it took the "
                    "token; Orvane asks it again, and this closes once it has."));
        keychain_->show();
    } else {
        keychain_->hide();
        problem_->setText(
            W::text("The token is not saved: " + *problem +
                    ". Save again once the keychain works, or Cancel to keep it only until then."));
        problem_->show();
    }
    showTokenState();
    fitHeight();
}

ScanSheet::ScanSheet(const FleetContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("scanSheet");
    auto* column = sheetFrame(*this, 420, QStringLiteral("Scan for Amigas"));
    // A break ends each sentence only: one inside the second, with the lines wrapped as well, left
    // a line of two words in the middle of the text.
    auto* explanation =
        W::label(QStringLiteral("Sweeps this computer's local network for agents on port 7846.\n"
                                "Enter the token your agents use so varnel can talk to them \u2014 "
                                "leave it blank if they run without one."),
                 11, W::darkGray(), false, this);
    explanation->setObjectName("scanExplanation");
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    auto* row = new QHBoxLayout;
    row->addWidget(W::label(QStringLiteral("Token"), 12, Qt::black, false, this));
    token_ = entry(this, "token", QStringLiteral("your agent's token"), "");
    token_->setEchoMode(QLineEdit::Password);
    row->addWidget(token_, 1);
    column->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new WBButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("cancel");
    auto* scan = new WBButton(QStringLiteral("Scan"), this);
    scan->setObjectName("scan");
    scan->setDefault(true); // Return in the token field starts the scan
    buttons->addWidget(cancel);
    buttons->addWidget(scan);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(scan, &QPushButton::clicked, this, [this] {
        context_.store->scan(token_->text().toStdString());
        accept();
    });
}

} // namespace FleetKit
