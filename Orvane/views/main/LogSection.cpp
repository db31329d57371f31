/*
 * Draws the log card and, on demand, the sheet with the build's warnings. Both read from the log
 * that the context's view model owns and redraw on its signals, so that log has to outlive them.
 * The follow switch works in both directions: a click is stored in the settings, and a settings
 * change comes back through refresh. Copying and revealing go through the services and exporting
 * through the context's dialogs; where one of these is not provided, its command does nothing.
 */
#include "Orvane/views/main/LogSection.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/LogSectionText.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/run/BuildLog.hpp"
#include "Orvane/core/run/BuildLogModel.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "Orvane/views/main/SelectableLogView.hpp"
#include "buildkit/model/Localization.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

namespace {

QString joinedText(const std::vector<std::string>& lines) {
    return QString::fromStdString(joinedLines(lines));
}

// Starts from the widget's own palette, so the other colours stay. Buttons draw their text with
// ButtonText and labels with WindowText, hence both roles.
void paintOrange(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::ButtonText, QColor(201, 100, 0));
    palette.setColor(QPalette::WindowText, QColor(201, 100, 0));
    widget->setPalette(palette);
}

} // namespace

BuildWarningsSheet::BuildWarningsSheet(BuildLog& log, std::function<void(const std::string&)> copyText,
                                       QWidget* parent)
    : QDialog(parent), log_(log), note_(new QLabel(this)), text_(new QPlainTextEdit(this)),
      copyAll_(new QPushButton(uiText("Copy All"), this)), close_(new QPushButton(uiText("Close"), this)) {
    setObjectName("buildWarningsSheet");
    setWindowTitle(uiText("Warnings of This Build"));
    setMinimumSize(620, 360);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* title = new QLabel(uiText("Warnings of This Build"), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    title->setFont(bold);
    column->addWidget(title);
    note_->setObjectName("warningsNote");
    note_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(note_);
    text_->setObjectName("warningsText");
    text_->setReadOnly(true);
    text_->setFont(OrvaneFonts::fixedPitchFont());
    column->addWidget(text_, 1);
    auto* row = new QHBoxLayout;
    copyAll_->setObjectName("copyWarnings");
    close_->setObjectName("closeWarnings");
    close_->setDefault(true);
    close_->setAutoDefault(true);
    row->addWidget(copyAll_);
    row->addStretch(1);
    row->addWidget(close_);
    column->addLayout(row);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(copyAll_, &QPushButton::clicked, this, [this, copyText] {
        // Calling an empty std::function would throw, so a sheet built without a copy service
        // ignores the click. The lines are read at the moment of the click, not when the sheet
        // opened.
        if (copyText)
            copyText(joinedLines(log_.warnings()));
    });
    // The count can grow past the number of kept lines, so the note needs the count's signal as
    // well as the one for the lines.
    connect(&log_, &BuildLog::warningsChanged, this, &BuildWarningsSheet::refresh);
    connect(&log_, &BuildLog::warningCountChanged, this, &BuildWarningsSheet::refresh);
    refresh();
}

// Rebuilds the note and the whole text each time, which also drops a selection made in the text.
void BuildWarningsSheet::refresh() {
    // Kept lines come first, counted ones second: with 200 kept out of 350, the text lists 200 and
    // the note is made from both numbers. No value means there is nothing to note, and the label
    // is hidden.
    const auto note = LogSectionText::warningsNote(int64_t(log_.warnings().size()), log_.warningCount());
    note_->setVisible(note.has_value());
    note_->setText(note ? QString::fromStdString(*note) : QString());
    text_->setPlainText(joinedText(log_.warnings()));
}

LogSection::LogSection(BuildScreenContext& context, MainWindowServices services, QWidget* parent)
    : QFrame(parent), context_(context), services_(std::move(services)),
      view_(new SelectableLogView(*context.vm().log().display(), this)), warnings_(new QPushButton(this)),
      previous_(new QPushButton(uiText("Previous Logs"), this)),
      export_(new QPushButton(uiText("Export Log"), this)), follow_(new QCheckBox(this)) {
    setObjectName("logSection");
    // The selector names this one frame. A bare QFrame rule would also reach the children, since
    // QLabel is a QFrame too.
    setStyleSheet("QFrame#logSection { background-color: rgba(127,127,127,20); border-radius: 12px; }");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* title = new QLabel(uiText("Log"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    warnings_->setObjectName("warningsButton");
    warnings_->setIcon(symbolIcon("exclamationmark.triangle.fill"));
    warnings_->setToolTip(
        uiText("What this build could not do — files not copied, packages not installed …"));
    paintOrange(warnings_);
    header->addWidget(warnings_);
    previous_->setObjectName("previousLogs");
    previous_->setToolTip(uiText(
        "Show the per-build log files in the file manager — every build keeps its own timestamped log"));
    header->addWidget(previous_);
    export_->setObjectName("exportLog");
    header->addWidget(export_);
    follow_->setObjectName("followLog");
    follow_->setText(uiText("Follow"));
    header->addWidget(follow_);
    column->addLayout(header);

    view_->setMinimumHeight(260);
    view_->setObjectName("buildLogView");
    // A plain QWidget subclass does not paint a style sheet's border unless this attribute is set.
    view_->setAttribute(Qt::WA_StyledBackground);
    view_->setStyleSheet(
        "QWidget#buildLogView { border: 1px solid rgba(127,127,127,64); border-radius: 8px; }");
    view_->textView()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_->textView(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(uiText("Copy All"), this, &LogSection::copyAll);
        menu.exec(view_->textView()->mapToGlobal(at));
    });
    column->addWidget(view_, 1);

    BuildLogModel& log = context_.vm().log();
    connect(warnings_, &QPushButton::clicked, this, &LogSection::showWarnings);
    // The captured reference names the view model's log itself, not a local copy, so it stays
    // valid after the constructor returns.
    connect(previous_, &QPushButton::clicked, this, [this, &log] {
        if (services_.reveal)
            log.revealLogs(*services_.reveal);
    });
    connect(export_, &QPushButton::clicked, this, &LogSection::exportLog);
    // Runs for changes made by the user; refresh blocks this signal when it sets the switch
    // itself.
    connect(follow_, &QCheckBox::toggled, this, [this](bool on) {
        context_.defaults().setBool(BuildScreenSettings::followLogKey, on);
        view_->setFollowLog(on);
    });
    connect(log.display(), &BuildLog::warningCountChanged, this, &LogSection::refresh);
    connect(&context_, &BuildScreenContext::settingsChanged, this, &LogSection::refresh);
    refresh();
}

// Brings the warnings button and the follow switch in line with the log and the settings. It runs
// once from the constructor and then on each warningCountChanged or settingsChanged, so it must be
// harmless to repeat.
void LogSection::refresh() {
    const int64_t count = context_.vm().log().display()->warningCount();
    // At a count of 0 the button is hidden; it appears with the first warning.
    warnings_->setVisible(count >= 1);
    warnings_->setText(QString::fromStdString(LogSectionText::warningsButtonTitle(count)));
    const bool follow = BuildScreenSettings::followLog(context_.defaults());
    {
        // Without the blocker, setChecked would emit toggled and write the value just read back
        // into the settings. As the toggled handler stays silent, the view has to be told
        // separately below.
        const QSignalBlocker quiet(follow_);
        follow_->setChecked(follow);
    }
    view_->setFollowLog(follow);
}

QString LogSection::copyAllText() const {
    return joinedText(context_.vm().log().lines());
}

void LogSection::copyAll() {
    if (services_.copyText)
        services_.copyText(copyAllText().toStdString());
}

// Keeps at most one sheet: it is built on the first request, and while it exists a further request
// opens the same one. open() returns at once, so the log goes on filling behind it.
void LogSection::showWarnings() {
    if (!sheet_) {
        sheet_ = new BuildWarningsSheet(*context_.vm().log().display(), services_.copyText, this);
        sheet_->setWindowModality(Qt::WindowModal);
        // The sheet is the sender of this signal, so it must not be deleted on the spot;
        // deleteLater waits for the event loop. Clearing the pointer makes the next request build
        // a new sheet.
        connect(sheet_, &QDialog::finished, this, [this] {
            sheet_->deleteLater();
            sheet_ = nullptr;
        });
    }
    sheet_->open();
}

void LogSection::exportLog() {
    FileDialogs* dialogs = context_.dialogs();
    if (!dialogs)
        return;
    BuildLogModel& log = context_.vm().log();
    // The answer may come after the model is gone; the QPointer is null then and nothing is
    // written. The callback leaves this section out of its capture, so it does not depend on the
    // card still existing. Without a chosen path it does nothing either.
    QPointer<BuildLogModel> model(&log);
    dialogs->showSavePanel(
        {"Log files (*.log)", log.proposedExportName(), std::nullopt, uiText("Export Log").toStdString(), {}},
        [model](const std::optional<std::filesystem::path>& chosen) {
            if (model && chosen)
                model->exportLog(*chosen);
        });
}

} // namespace Orvane
