#include "VarnelKit/ui/board/MachineSheets.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "VarnelKit/ui/board/MachineForm.hpp"
#include "VarnelKit/ui/look/WorkbenchLook.hpp"

namespace VarnelKit {

namespace W = Workbench;

namespace {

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
    column->addWidget(W::label(title, 13, Qt::black, true, &sheet));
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
    const MachineForm form = existing ? MachineForm::of(*existing) : MachineForm{};
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    name_ = entry(this, "name", QStringLiteral("A1200"), form.name);
    host_ = entry(this, "host", QStringLiteral("192.168.0.x"), form.host);
    port_ = entry(this, "port", QStringLiteral("7846"), form.port);
    token_ = entry(this, "token", QStringLiteral("your agent's token"), form.token);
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

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (existing && context_.pins && context_.pins->pin(TlsPins::key(existing->host, existing->port))) {
        forget_ = new WBButton(QStringLiteral("Forget Certificate"), this);
        forget_->setObjectName("forgetCertificate");
        forget_->setToolTip(QStringLiteral("Trust the key the agent shows at its next connection"));
        buttons->addWidget(forget_);
        connect(forget_, &QPushButton::clicked, this, [this] {
            context_.pins->forgetPin(TlsPins::key(existing_->host, existing_->port));
            forget_->hide();
        });
    }
    buttons->addStretch(1);
    auto* cancel = new WBButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName("cancel");
    save_ = new WBButton(existing ? QStringLiteral("Save") : QStringLiteral("Add"), this);
    save_->setObjectName("save");
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &MachineSheet::save);
    const auto hostChanged = [this] { save_->setEnabled(!host_->text().isEmpty()); };
    connect(host_, &QLineEdit::textChanged, this, hostChanged);
    hostChanged();
}

QLineEdit* MachineSheet::field(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

void MachineSheet::save() {
    const MachineForm form{name_->text().toStdString(), host_->text().toStdString(),
                           port_->text().toStdString(), token_->text().toStdString()};
    if (!form.canSave())
        return;
    const Machine machine = form.machine(existing_);
    if (existing_)
        context_.store->update(machine);
    else
        context_.store->add(machine);
    accept();
}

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
    buttons->addWidget(cancel);
    buttons->addWidget(scan);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(scan, &QPushButton::clicked, this, [this] {
        context_.store->scan(token_->text().toStdString());
        accept();
    });
}

} // namespace VarnelKit
