/*
 * Builds the controls of a settings pane and keeps them in step with the user defaults both ways.
 * A binding helper creates a control, writes its setting on a user edit, and registers a refresher
 * that reads the setting back into the control. When the defaults report a change, refresh runs
 * the stored refreshers, so two controls on one key follow each other without knowing of each
 * other. A derived pane adds its sections first and calls finish last, which fills the controls
 * for the first time.
 */
#include "Orvane/views/settings/SettingsPaneWidget.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Orvane/core/settings/SettingsPaneRules.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/views/buildscreen/SectionComponents.hpp"
#include "Orvane/views/buildscreen/Symbols.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"
#include "fonts/FixedPitchFont.hpp"

namespace Orvane {

// The parameter is moved from here, so the body reads context_ and not context. The defaults
// pointer must not be null: the connection needs it as sender and defaults() dereferences it.
SettingsPaneWidget::SettingsPaneWidget(SettingsContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), column_(new QVBoxLayout(this)) {
    column_->setSpacing(16);
    connect(context_.defaults, &UserDefaults::changed, this, &SettingsPaneWidget::refresh);
}

// Runs the updates in the order they were registered. An update must not call onRefresh, because
// growing the vector during this loop would invalidate its iterators.
void SettingsPaneWidget::refresh() {
    for (const auto& update : refreshers_)
        update();
}

// Only stores the update; it first runs at the next refresh. Nothing removes an entry, so a
// control captured by one has to live as long as the pane.
void SettingsPaneWidget::onRefresh(std::function<void()> update) {
    refreshers_.push_back(std::move(update));
}

// The stretch takes the spare height and keeps the sections at the top. A section added after this
// call would land below the stretch, and its controls would stay unfilled until the next refresh.
void SettingsPaneWidget::finish() {
    column_->addStretch(1);
    refresh();
}

// Returns the inner layout for the rows, not the one that holds the heading. The box is already in
// the pane's column, so the caller only adds rows. The title also gives the object name: "Network"
// becomes "section.Network".
QVBoxLayout* SettingsPaneWidget::addSection(const char* title, const char* symbol) {
    auto* box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("section.") + QString::fromUtf8(title));
    auto* outer = new QVBoxLayout(box);
    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(box);
    icon->setPixmap(symbolIcon(symbol).pixmap(18, 18));
    auto* label = new QLabel(uiText(title), box);
    label->setFont(scaledFont(label->font(), 1.1));
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    heading->addWidget(icon);
    heading->addWidget(label);
    heading->addStretch(1);
    outer->addLayout(heading);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    rows->setContentsMargins(0, 4, 0, 0);
    outer->addLayout(rows);
    column_->addWidget(box);
    return rows;
}

// The label has no parent yet; the layout the caller adds it to gives it one, and with it an
// owner.
QLabel* SettingsPaneWidget::caption(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFont(scaledFont(label->font(), 0.85));
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Keeps the wrapping, small font and selectable text of caption and changes only the colour.
QLabel* SettingsPaneWidget::warning(const QString& text) {
    auto* label = caption(text);
    label->setForegroundRole(QPalette::WindowText);
    setTextColour(label, warningColour());
    return label;
}

QFrame* SettingsPaneWidget::divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QCheckBox* SettingsPaneWidget::addToggle(QVBoxLayout* section, const BoolSetting& setting, const char* title,
                                         const QString& explanation) {
    auto* box = new QCheckBox(uiText(title), this);
    box->setObjectName(QString::fromUtf8(setting.key));
    section->addWidget(box);
    if (!explanation.isEmpty())
        section->addWidget(caption(explanation));
    // The setting is captured by value, since the lambda outlives the reference passed in.
    connect(box, &QCheckBox::toggled, this, [this, setting](bool on) { setting.write(defaults(), on); });
    onRefresh([this, box, setting] {
        // Unlike textEdited or activated, toggled also fires on setChecked, so without the blocker
        // a refresh would write the value it has just read.
        const QSignalBlocker quiet(box);
        box->setChecked(setting.read(defaults()));
    });
    return box;
}

QLineEdit* SettingsPaneWidget::boundField(const TextSetting& setting, const QString& placeholder) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromUtf8(setting.key));
    field->setPlaceholderText(placeholder);
    field->setFont(OrvaneFonts::fixedPitchFont(field->font()));
    connect(field, &QLineEdit::textEdited, this,
            [this, setting](const QString& text) { setting.write(defaults(), text); });
    onRefresh([this, field, setting] {
        const QString stored = setting.read(defaults());
        // A user's own edit can come back here through the change signal. Setting equal text again
        // would move the cursor to the end while the user types in the middle.
        if (field->text() != stored) {
            const QSignalBlocker quiet(field);
            field->setText(stored);
        }
    });
    return field;
}

QLineEdit* SettingsPaneWidget::boundNumberField(const WholeSetting& setting, std::function<int64_t()> shown) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::fromUtf8(setting.key));
    field->setMaximumWidth(140);
    connect(field, &QLineEdit::textEdited, this, [this, field, setting](const QString& text) {
        const auto value = SettingsPaneRules::parseNumberField(text);
        // The flag is kept on the field so that the refresher below can tell refused text from a
        // stored number.
        field->setProperty("refused", !value.has_value());
        QPalette colours = field->palette();
        colours.setColor(QPalette::Text, value ? palette().color(QPalette::Text) : errorColour());
        field->setPalette(colours);
        field->setToolTip(value ? QString() : uiText("Not a whole number: nothing is stored."));
        if (value)
            setting.write(defaults(), *value);
    });
    onRefresh([this, field, setting, shown] {
        if (field->hasFocus() && field->property("refused").toBool())
            return; // the user is still typing; keep the refused text in view
        // An empty `shown` falls back to the setting. It affects the display only: edits still
        // write to the setting itself.
        const QString stored = QString::number(shown ? shown() : setting.read(defaults()));
        if (field->text() != stored) {
            const QSignalBlocker quiet(field);
            field->setText(stored);
        }
    });
    return field;
}

QComboBox* SettingsPaneWidget::boundChoice(const TextSetting& setting,
                                           const std::vector<std::pair<QString, QString>>& choices,
                                           int unknownIndex) {
    auto* box = new QComboBox(this);
    box->setObjectName(QString::fromUtf8(setting.key));
    for (const auto& [shown, stored] : choices)
        box->addItem(shown, stored);
    // activated comes only from the user, and also when the entry already shown is picked again,
    // so that pick can replace a stored text that matches no choice.
    connect(box, &QComboBox::activated, this,
            [this, box, setting](int index) { setting.write(defaults(), box->itemData(index).toString()); });
    onRefresh([this, box, setting, unknownIndex] {
        const QSignalBlocker quiet(box);
        // findData gives -1 for a stored text that is no choice. With the default unknownIndex,
        // also -1, the box then shows no selection.
        const int index = box->findData(setting.read(defaults()));
        box->setCurrentIndex(index >= 0 ? index : unknownIndex);
    });
    return box;
}

void SettingsPaneWidget::addPathRow(QVBoxLayout* section, const TextSetting& setting, const char* title,
                                    const char* placeholder, const char* resetTitle,
                                    const OpenPanelRequest& request, const QString& explanation) {
    auto* row = new QWidget(this);
    row->setObjectName(QString::fromUtf8(setting.key));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* value = selectableValueBox(uiText(title), std::nullopt, uiText(placeholder), row);
    value->setObjectName(QStringLiteral("value"));
    value->setMinimumWidth(80);
    // The width the path asks for is ignored, so a long one cannot widen the pane; the stretch of
    // 1 gives the box what the buttons leave, down to 80 pixels.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(value, 1);
    auto* choose = new QPushButton(uiText("Choose"), row);
    choose->setObjectName(QStringLiteral("choose"));
    auto* reset = new QPushButton(uiText(resetTitle), row);
    reset->setObjectName(QStringLiteral("reset"));
    for (QPushButton* button : {choose, reset}) {
        button->setFont(scaledFont(button->font(), 0.85));
        line->addWidget(button);
    }
    section->addWidget(row);
    section->addWidget(caption(explanation));
    choose->setEnabled(context_.dialogs != nullptr);
    connect(choose, &QPushButton::clicked, this, [this, setting, request] {
        if (!context_.dialogs)
            return;
        // The panel may answer after the pane is gone. The guarded pointer is null by then and the
        // answer is dropped.
        QPointer<SettingsPaneWidget> self(this);
        context_.dialogs->showOpenPanel(
            request, [self, setting](const std::optional<std::filesystem::path>& path) {
                // An answer without a path leaves the stored one as it was.
                if (self && path)
                    setting.write(self->defaults(), QString::fromStdString(path->string()));
            });
    });
    connect(reset, &QPushButton::clicked, this, [this, setting] { setting.write(defaults(), QString()); });
    // Choosing and resetting only write the setting; the row itself changes here, once the
    // defaults report it.
    onRefresh([this, value, reset, setting] {
        const QString stored = setting.read(defaults());
        value->setValue(stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
        reset->setEnabled(!stored.isEmpty());
    });
}

} // namespace Orvane
