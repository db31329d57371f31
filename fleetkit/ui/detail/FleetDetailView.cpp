#include "fleetkit/ui/detail/FleetDetailView.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "fleetkit/ui/board/BoardText.hpp"
#include "fleetkit/ui/detail/DetailText.hpp"
#include "fleetkit/ui/look/WorkbenchLook.hpp"

namespace FleetKit {

namespace W = Workbench;

namespace {

// A pane's padding and the sunken well inside it, filled with white at `opacity`.
Surface* well(QWidget* pane, double opacity) {
    auto* padding = new QVBoxLayout(pane);
    padding->setContentsMargins(8, 8, 8, 8);
    padding->setSpacing(0);
    auto* surface = new Surface(W::over(W::white(), opacity, W::gray()), Surface::Edge::sunken, pane);
    padding->addWidget(surface, 1);
    return surface;
}

QTextCharFormat textFormat(double points, const QColor& colour, bool bold = false) {
    QTextCharFormat format;
    format.setFont(W::font(points, bold));
    format.setForeground(colour);
    return format;
}

} // namespace

FleetDetailView::FleetDetailView(const FleetContext& context, const Uuid& machineID, QWidget* parent)
    : QWidget(parent), context_(context), machineID_(machineID) {
    setObjectName("fleetDetail");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, W::gray());
    setPalette(palette);
    shell_ = ShellSession::make(context_.main, context_.workers, [context = context_, machineID] {
        // The machine as saved when the request starts: an edit on the board applies at once.
        return context.client(context.machineOrPlaceholder(machineID));
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new Surface(W::midGray(), Surface::Edge::none, this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    light_ = new StatusLight(9, false, header_);
    machineLine_ = W::label({}, 12, W::white(), true, header_);
    machineLine_->setObjectName("machineLine");
    unfreeze_ = new WBButton(QStringLiteral("Unfreeze IMP"), header_);
    unfreeze_->setObjectName("unfreezeIMP");
    unfreeze_->setToolTip(
        QStringLiteral("Drop the imp3 player task to priority -1 so a spinning UI cannot starve "
                       "the MP3 decoder (needs agent 0.12+)"));
    auto* refresh = new WBButton(QStringLiteral("Refresh"), header_);
    refresh->setObjectName("refresh");
    row->addWidget(light_);
    row->addWidget(machineLine_, 1);
    row->addWidget(unfreeze_);
    row->addWidget(refresh);
    column->addWidget(header_);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(false);
    column->addWidget(splitter_, 1);

    // The report: the agent's facts, key over value.
    auto* reportPane = new QWidget(splitter_);
    reportPane->setMinimumWidth(230);
    reportPane->setMaximumWidth(320);
    Surface* reportWell = well(reportPane, 0.4);
    auto* reportScroll = new QScrollArea(reportWell);
    reportScroll->setFrameShape(QFrame::NoFrame);
    reportScroll->setWidgetResizable(true);
    reportScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reportScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reportScroll->viewport()->setAutoFillBackground(false);
    auto* wellLayout = new QVBoxLayout(reportWell);
    wellLayout->setContentsMargins(2, 2, 2, 2);
    wellLayout->addWidget(reportScroll);
    report_ = new QWidget;
    report_->setObjectName("report");
    auto* reportColumn = new QVBoxLayout(report_);
    reportColumn->setContentsMargins(10, 10, 10, 10);
    reportColumn->setSpacing(4);
    auto* title = W::label(QStringLiteral("Report"), 12, Qt::black, true, report_);
    title->setContentsMargins(0, 0, 0, 2);
    reportColumn->addWidget(title);
    reportRows_ = new QVBoxLayout;
    reportRows_->setSpacing(4);
    reportColumn->addLayout(reportRows_);
    lastSeen_ = W::label({}, 10, W::darkGray(), false, report_);
    lastSeen_->setObjectName("lastSeen");
    lastSeen_->setContentsMargins(0, 4, 0, 0);
    reportColumn->addWidget(lastSeen_);
    reportColumn->addStretch(1);
    reportScroll->setWidget(report_);
    report_->setAutoFillBackground(false); // the scroller turns it on

    // The shell: the transcript over the input line.
    auto* shellPane = new QWidget(splitter_);
    shellPane->setMinimumWidth(300);
    auto* shellColumn = new QVBoxLayout(shellPane);
    shellColumn->setContentsMargins(8, 8, 8, 8);
    shellColumn->setSpacing(0);
    auto* transcriptWell =
        new Surface(W::over(W::white(), 0.55, W::gray()), Surface::Edge::sunken, shellPane);
    auto* transcriptLayout = new QVBoxLayout(transcriptWell);
    transcriptLayout->setContentsMargins(2, 2, 2, 2);
    transcript_ = new QPlainTextEdit(transcriptWell);
    transcript_->setObjectName("transcript");
    transcript_->setReadOnly(true);
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    transcript_->document()->setDocumentMargin(10);
    QPalette transcriptPalette = transcript_->palette();
    transcriptPalette.setColor(QPalette::Base, transcriptWell->fill());
    transcriptPalette.setColor(QPalette::Text, Qt::black);
    transcript_->setPalette(transcriptPalette);
    transcriptLayout->addWidget(transcript_);
    shellColumn->addWidget(transcriptWell, 1);
    auto* input = new Surface(W::over(W::white(), 0.7, W::gray()), Surface::Edge::sunken, shellPane);
    auto* inputRow = new QHBoxLayout(input);
    inputRow->setContentsMargins(8, 8, 8, 8);
    inputRow->setSpacing(8);
    prompt_ = W::label(QStringLiteral(">"), 12, Qt::black, true, input);
    prompt_->setObjectName("prompt");
    command_ = new QLineEdit(input);
    command_->setObjectName("command");
    command_->setFrame(false);
    command_->setFont(W::font(12));
    command_->setPlaceholderText(QStringLiteral("Dir SYS: \u2014 press Return"));
    QPalette fieldPalette = command_->palette();
    fieldPalette.setColor(QPalette::Base, input->fill());
    command_->setPalette(fieldPalette);
    inputRow->addWidget(prompt_);
    inputRow->addWidget(command_, 1);
    shellColumn->addWidget(input);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({260, 440});

    connect(command_, &QLineEdit::returnPressed, this, &FleetDetailView::runCommand);
    connect(unfreeze_, &QPushButton::clicked, this, [this] { shell_->unfreezeIMP(); });
    connect(refresh, &QPushButton::clicked, this, [this] { context_.store->refresh(); });

    watches_.watch(context_.store->machines, [this](const auto&) { showMachine(); });
    watches_.watch(context_.store->status, [this](const auto&) { showMachine(); });
    watches_.watch(shell_->running, [this](bool running) { showRunning(running); });
    watches_.watch(shell_->transcript, [this](const auto&) { showTranscript(); });
}

void FleetDetailView::showMachine() {
    const Machine machine = context_.machineOrPlaceholder(machineID_);
    const MachineStatus status = statusOf(context_.store->status.get(), machine.id);
    setWindowTitle(W::text(detailWindowTitle(machine)));
    header_->setFill(status.online ? W::blue() : W::midGray());
    light_->setOn(status.online);
    machineLine_->setText(W::text(detailMachineLine(machine, status)));
    unfreeze_->setEnabled(status.online && !shell_->running.get());

    auto rows = reportRows(status);
    if (rows != rowsShown_) {
        while (QLayoutItem* item = reportRows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& [key, value] : rows) {
            auto* pair = new QWidget(report_);
            auto* stack = new QVBoxLayout(pair);
            stack->setContentsMargins(0, 0, 0, 3);
            stack->setSpacing(0);
            auto* keyLabel = W::label(W::text(key), 10, W::darkGray(), false, pair);
            keyLabel->setObjectName("reportKey");
            auto* valueLabel = W::label(W::text(value), 11, Qt::black, false, pair);
            valueLabel->setObjectName("reportValue");
            valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
            valueLabel->setWordWrap(true);
            stack->addWidget(keyLabel);
            stack->addWidget(valueLabel);
            reportRows_->addWidget(pair);
        }
        rowsShown_ = std::move(rows);
    }
    if (status.lastSeen) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(status.lastSeen->time_since_epoch())
                .count();
        lastSeen_->setText(W::text(lastSeenText(QDateTime::fromMSecsSinceEpoch(ms).time())));
    }
    lastSeen_->setVisible(status.lastSeen.has_value());
    if (shell_->transcript.get().empty())
        showTranscript(); // the introduction names the machine
}

std::vector<std::pair<QString, QString>> FleetDetailView::reportShown() const {
    std::vector<std::pair<QString, QString>> out;
    const auto keys = report_->findChildren<QLabel*>(QStringLiteral("reportKey"));
    const auto values = report_->findChildren<QLabel*>(QStringLiteral("reportValue"));
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i)
        out.emplace_back(keys[i]->text(), values[i]->text());
    return out;
}

void FleetDetailView::showRunning(bool running) {
    prompt_->setText(running ? QStringLiteral("\u2026") : QStringLiteral(">"));
    command_->setEnabled(!running);
    if (!running)
        command_->setFocus();
    const MachineStatus status = statusOf(context_.store->status.get(), machineID_);
    unfreeze_->setEnabled(status.online && !running);
}

void FleetDetailView::showTranscript() {
    const auto& entries = shell_->transcript.get();
    if (entries.empty() || entriesShown_ == 0)
        transcript_->clear();
    QTextCursor cursor(transcript_->document());
    if (entries.empty()) {
        const std::string name = context_.machineOrPlaceholder(machineID_).name;
        cursor.insertText(W::text("AmigaDOS shell \u2014 commands run on " + name + " via EXEC."),
                          textFormat(11, W::darkGray()));
        entriesShown_ = 0;
        return;
    }
    cursor.movePosition(QTextCursor::End);
    for (size_t i = entriesShown_; i < entries.size(); ++i) {
        const ShellEntry& entry = entries[i];
        if (i > 0) {
            cursor.insertBlock(); // the gap between two entries
            cursor.setCharFormat(textFormat(4, Qt::black));
            cursor.insertBlock();
        }
        cursor.insertText(W::text("> " + entry.command), textFormat(11, W::blue(), true));
        cursor.insertBlock();
        cursor.insertText(entry.output.empty() ? QStringLiteral("(no output)") : W::text(entry.output),
                          textFormat(11, Qt::black));
        if (entry.rc != 0) {
            cursor.insertBlock();
            cursor.insertText(QStringLiteral("rc ") + QString::number(entry.rc), textFormat(10, W::red()));
        }
    }
    entriesShown_ = entries.size();
    // The newest entry in view, its bottom at the bottom.
    transcript_->verticalScrollBar()->setValue(transcript_->verticalScrollBar()->maximum());
}

void FleetDetailView::runCommand() {
    if (shell_->runCommand(command_->text().toStdString()))
        command_->clear();
}

} // namespace FleetKit
