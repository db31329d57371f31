/*
 * Builds the two dialogs that change the fleet: one adds or edits a single machine, the other
 * starts a network scan with a token. Saving a machine that is new, moved or not settled first
 * probes the agent on a worker, then shows the findings as a question with answer buttons; the
 * chosen answer settles the transport and leads to the store. Other edits go to the store
 * directly. The counter checks_ ties a probe's result to the round that started it, so that a
 * result overtaken by an edit or a newer probe is dropped.
 */
#include "VarnelKit/ui/board/MachineSheets.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "VarnelKit/agent/TlsPins.hpp"
#include "VarnelKit/ui/look/WorkbenchLook.hpp"
#include "VarnelKit/ui/look/WrappedText.hpp"

namespace VarnelKit {

namespace W = Workbench;

namespace {

// Long enough for a TLS handshake over a slow network and a connection to the plain port.
constexpr std::chrono::milliseconds checkLimit{8000};

// A sheet's frame: the grey surface, its padding and its title.
QVBoxLayout* sheetFrame(QDialog& sheet, int width, const QString& title) {
    // Blocks input to the parent window only, not to the whole application.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setWindowTitle(title);
    sheet.setFixedWidth(width);
    sheet.setAutoFillBackground(true);
    QPalette palette = sheet.palette();
    palette.setColor(QPalette::Window, W::gray());
    sheet.setPalette(palette);
    // Built with the sheet as parent, the column becomes the sheet's layout and is freed with it;
    // callers append their rows to it.
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* heading = W::label(title, 13, Qt::black, true, &sheet);
    // commit finds the heading by this name when adding turns into editing.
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
    // Masks the token on screen only; text() still returns it as typed.
    token_->setEchoMode(QLineEdit::Password);
    int row = 0;
    // row steps up in the second call, so a label and its field share a row.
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

    // Only a saved machine gets this row. TLS brings the forget button and plain text the check
    // button; an unsettled machine needs neither, because saving it checks the agent anyway.
    if (existing) {
        auto* connectionRow = new QHBoxLayout;
        connectionRow->setSpacing(8);
        connection_ = new WrappedText(W::font(10), W::darkGray(), this);
        connection_->setObjectName("connection");
        connectionRow->addWidget(connection_, 1);
        if (existing->transport == AgentTransport::tls) {
            forget_ = new WBButton(QStringLiteral("Forget Certificate"), this);
            forget_->setObjectName("forgetCertificate");
            forget_->setToolTip(
                QStringLiteral("Check the agent's key again when you save, and trust the one it shows then"));
            connectionRow->addWidget(forget_, 0, Qt::AlignTop);
        } else if (existing->transport == AgentTransport::plain) {
            checkAgain_ = new WBButton(QStringLiteral("Check Again"), this);
            checkAgain_->setObjectName("checkAgain");
            checkAgain_->setToolTip(QStringLiteral("Check whether the agent offers TLS now when you save"));
            connectionRow->addWidget(checkAgain_, 0, Qt::AlignTop);
        }
        // At most one of the two was made above; the other is null and skipped.
        for (WBButton* button : {forget_, checkAgain_}) {
            if (!button)
                continue;
            connect(button, &QPushButton::clicked, this, [this, button] {
                // The click only sets a flag that sends the next save through check. The pin and
                // the saved transport stay as they are, so Cancel still leaves everything
                // unchanged.
                recheck_ = true;
                button->hide();
                showConnection();
            });
        }
        column->addLayout(connectionRow);
        showConnection();
    }

    // Built for new and saved machines alike and kept hidden until check shows it.
    question_ = new Surface(W::faded(W::white(), 0.55), Surface::Edge::sunken, this);
    question_->setObjectName("transportQuestion");
    auto* questionColumn = new QVBoxLayout(question_);
    questionColumn->setContentsMargins(8, 8, 8, 8);
    questionColumn->setSpacing(8);
    questionText_ = new WrappedText(W::font(11), Qt::black, question_);
    questionText_->setObjectName("questionText");
    questionColumn->addWidget(questionText_);
    // The answers have a widget of their own, so check can clear them without touching the
    // question text.
    answers_ = new QWidget(question_);
    auto* answerRow = new QHBoxLayout(answers_);
    answerRow->setContentsMargins(0, 0, 0, 0);
    answerRow->setSpacing(8);
    // Stands first in the row, so the buttons that ask appends later end up on the right.
    answerRow->addStretch(1);
    questionColumn->addWidget(answers_);
    question_->hide();
    column->addWidget(question_);

    problem_ = new WrappedText(W::font(10), W::red(), this);
    problem_->setObjectName("tokenProblem");
    problem_->hide();
    column->addWidget(problem_);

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
    // Also called once by hand below, because the signal does not fire for text the field already
    // held when it was connected. An empty host keeps saving disabled.
    const auto hostChanged = [this] { save_->setEnabled(!host_->text().isEmpty()); };
    connect(host_, &QLineEdit::textChanged, this, hostChanged);
    hostChanged();
    // A question asked about another host or port no longer holds.
    for (QLineEdit* field : {host_, port_})
        connect(field, &QLineEdit::textEdited, this, &MachineSheet::clearQuestion);
}

// Searches by the object name that entry gave the input; a name without an input gives null.
QLineEdit* MachineSheet::field(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

QWidget* MachineSheet::questionPanel() const {
    return question_;
}

QString MachineSheet::questionText() const {
    return questionText_->text();
}

// check detaches old buttons at once, so those still waiting for deletion are not returned here.
std::vector<WBButton*> MachineSheet::answerButtons() const {
    std::vector<WBButton*> out;
    for (auto* button : answers_->findChildren<WBButton*>())
        out.push_back(button);
    return out;
}

// isVisibleTo asks whether the line would show if the sheet did, so the text is found even while
// the sheet itself is off screen. A hidden line gives an empty string, whatever text it still
// holds.
QString MachineSheet::problemText() const {
    return problem_->isVisibleTo(this) ? problem_->text() : QString();
}

// recheck_ comes before the saved transport, so after a click on either button the line announces
// the check although the old pin still exists. A sheet opened for a new machine never gets this
// line, even once commit has set existing_.
void MachineSheet::showConnection() {
    if (!connection_ || !existing_)
        return;
    std::string text;
    if (recheck_) {
        text = "Connection: checked again when you save, and settled with your word.";
    } else if (existing_->transport == AgentTransport::tls) {
        // Looks under the saved host and port, not the fields, so the line keeps describing the
        // saved machine while the user types.
        const auto key =
            context_.pins ? context_.pins->pin(TlsPins::key(existing_->host, existing_->port)) : std::nullopt;
        text = key ? "Connection: TLS, trusted key " + groupedFingerprint(key->substr(0, 16)) + " \u2026"
                   : "Connection: TLS, but no key is trusted: saving checks the agent again.";
    } else if (existing_->transport == AgentTransport::plain) {
        text = "Connection: unencrypted, as you agreed.";
    } else {
        text = "Connection: not settled yet; nothing is sent to the agent. Saving checks it and asks you.";
    }
    connection_->setText(W::text(text));
}

// A new machine, one whose connection is not settled (or to be settled again), or one moved to
// another host or port is checked before anything is saved; other edits are saved as they are.
bool MachineSheet::needsCheck(const Machine& machine) const {
    // existing_ is tested first because the later conditions read through it.
    if (!existing_ || recheck_ || existing_->transport == AgentTransport::unsettled ||
        machine.host != existing_->host || machine.port != existing_->port)
        return true;
    // Here the address is unchanged and the transport settled. TLS whose pin has gone needs a new
    // check; plain text does not, and neither does a context without a pin store.
    return existing_->transport == AgentTransport::tls && context_.pins &&
           !context_.pins->pin(TlsPins::key(machine.host, machine.port));
}

MachineForm MachineSheet::form() const {
    return {name_->text().toStdString(), host_->text().toStdString(), port_->text().toStdString(),
            token_->text().toStdString()};
}

void MachineSheet::save() {
    const MachineForm typed = form();
    if (!typed.canSave())
        return;
    Machine machine = typed.machine(existing_);
    if (needsCheck(machine)) {
        check(machine);
        return;
    }
    // existing_ is set here, since needsCheck returns true without it. The form has no field for
    // the transport, so the settled one is carried over.
    machine.transport = existing_->transport;
    commit(machine);
}

// Raising the counter makes a probe still under way stale, so its findings about the old address
// never appear beside the new one. Save comes back because check had hidden it.
void MachineSheet::clearQuestion() {
    ++checks_;
    question_->hide();
    save_->show();
    save_->setEnabled(!host_->text().isEmpty());
    adjustSize();
}

// Starts the probe and leaves the result to a callback. Each call opens a new round, so of two
// overlapping probes only the later one gets to ask.
void MachineSheet::check(const Machine& machine) {
    const int round = ++checks_;
    // Later, not now: "Try Again" is one of them, and its click is still being handled.
    for (WBButton* button : answerButtons()) {
        // Hiding and detaching work at once, so the old button has left the row before ask adds
        // new ones; only its deletion waits for the event loop.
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
    adjustSize();
    // The sheet may be destroyed while the probe runs. This pointer then becomes null, where a
    // captured this would dangle.
    QPointer<MachineSheet> self(this);
    // The job gets its own copies of host and port and never touches the sheet, which it may
    // outlast.
    runBlocking<TransportCheck>(
        *context_.workers, context_.main,
        [host = machine.host, port = machine.port] { return checkTransport(host, port, checkLimit); },
        [self, round, machine](Outcome<TransportCheck> outcome) {
            // The pointer is tested before checks_ is read through it. A probe started as round 3
            // that finds the counter at 4, after an edit of the host, ends here.
            if (!self || round != self->checks_)
                return;
            TransportCheck result;
            // A probe that itself failed is passed on as a failure of both TLS and plain text, so
            // ask still runs and replaces the waiting text.
            if (outcome.ok())
                result = *outcome.value;
            else
                result.tlsFailure = result.plainFailure = outcome.errorText();
            self->ask(machine, result);
        });
}

// Turns the findings into a question and makes one button for each answer it allows. The pin is
// looked up for the probed address, which may differ from the saved one.
void MachineSheet::ask(const Machine& machine, const TransportCheck& check) {
    const bool hadTrustedKey =
        context_.pins && context_.pins->pin(TlsPins::key(machine.host, machine.port)).has_value();
    const TransportQuestion question = transportQuestion(machine.host, machine.port, check, hadTrustedKey);
    questionText_->setText(W::text(question.text));
    // The cast holds because the constructor gave answers_ a QHBoxLayout; the two places must
    // change together.
    auto* row = static_cast<QHBoxLayout*>(answers_->layout());
    for (const auto choice : question.answers) {
        auto* button = new WBButton(W::text(answerLabel(choice, !existing_)), answers_);
        button->setObjectName(QString::fromLatin1(answerName(choice)));
        row->addWidget(button);
        // The click comes after this call has ended, so each button keeps copies of the machine
        // and the findings rather than references.
        connect(button, &QPushButton::clicked, this,
                [this, machine, check, choice] { answer(machine, check, choice); });
    }
    question_->show();
    adjustSize();
}

void MachineSheet::answer(const Machine& asked, const TransportCheck& check,
                          TransportQuestion::Answer choice) {
    Machine machine = asked;
    // The fields as they are now: the name and token may have changed while the user read.
    const MachineForm typed = form();
    if (typed.canSave()) {
        const Machine now = typed.machine(existing_);
        // The address stays the one that was probed, since the choice and the fingerprint hold for
        // it alone. The name and token follow the fields only while the typed address still
        // matches.
        if (now.host == asked.host && now.port == asked.port) {
            machine.name = now.name;
            machine.token = now.token;
        }
    }
    switch (choice) {
    case TransportQuestion::Answer::trustCertificate:
        // Trusts the fingerprint from the findings this question was built on, not one fetched
        // anew. The pin is set before commit, so it is in place when the machine is saved as TLS.
        if (context_.pins)
            context_.pins->trust(TlsPins::key(machine.host, machine.port), check.fingerprint);
        machine.transport = AgentTransport::tls;
        break;
    case TransportQuestion::Answer::connectUnencrypted:
        machine.transport = AgentTransport::plain;
        break;
    case TransportQuestion::Answer::tryAgain:
        // The parameter check hides the method, hence this->. Nothing is saved on this path; the
        // new round ends in a question of its own.
        this->check(machine);
        return;
    case TransportQuestion::Answer::saveUnchecked:
        // Left unsettled, the machine goes through a check again at the next save.
        machine.transport = AgentTransport::unsettled;
        break;
    }
    // Save must be back before commit, which may keep the sheet open over a token problem.
    clearQuestion();
    // Left set, the flag alone would send a repeated Save through another check.
    recheck_ = false;
    commit(machine);
}

// The store takes the machine first and is then asked about its token; the sheet closes only when
// there is no token problem. Otherwise existing_ is set, so a further Save updates this machine
// instead of calling add again.
void MachineSheet::commit(const Machine& machine) {
    if (existing_)
        context_.store->update(machine);
    else
        context_.store->add(machine);
    const auto problem = context_.store->tokenProblem(machine.id);
    if (!problem) {
        accept();
        return;
    }
    // The machine is saved; its token is not. From here on the sheet edits the saved machine, and
    // Save tries the keychain again.
    existing_ = machine;
    setWindowTitle(QStringLiteral("Edit machine"));
    if (auto* heading = findChild<QLabel*>(QStringLiteral("sheetTitle")))
        heading->setText(QStringLiteral("Edit machine"));
    save_->setText(QStringLiteral("Save"));
    problem_->setText(W::text("The token is not saved: " + *problem +
                              ". Save again once the keychain works, or Cancel to keep it only until then."));
    problem_->show();
    adjustSize();
}

// Collects just the token. The scan belongs to the store, and no results come back to this sheet.
ScanSheet::ScanSheet(const FleetContext& context, QWidget* parent) : QDialog(parent), context_(context) {
    setObjectName("scanSheet");
    auto* column = sheetFrame(*this, 420, QStringLiteral("Scan for Amigas"));
    auto* explanation =
        W::label(QStringLiteral("Sweeps this computer's local network for agents on port 7846.\n"
                                "Enter the token your agents use so varnel can talk to them \u2014\n"
                                "leave it blank if they run without one."),
                 11, W::darkGray(), false, this);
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
        // A blank field passes an empty token, for agents that run without one.
        context_.store->scan(token_->text().toStdString());
        accept();
    });
}

} // namespace VarnelKit
