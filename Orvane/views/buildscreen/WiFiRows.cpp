/*
 * Edits the Wi-Fi name and password held in the view model and looks up a saved password after a
 * pause. Typing goes into the model through the textEdited handlers, and refresh() brings the
 * model's values back into the fields. A single-shot timer joins the two: refresh() starts it when
 * the name has changed, showEvent() when the rows appear, and hideEvent() stops it.
 */
#include "Orvane/views/buildscreen/WiFiRows.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/buildscreen/ViewText.hpp"

namespace Orvane {

WiFiRows::WiFiRows(BuildScreenContext& context, QWidget* parent)
    : SectionView(context, parent), name_(new QLineEdit), password_(new QLineEdit),
      fromComputer_(new QPushButton) {
    setObjectName("wifiRows");
    auto* rows = column(this, 8);
    name_->setObjectName("wifiSSID");
    name_->setPlaceholderText(uiText("(optional)"));
    // textEdited reports the user's typing but not setText(), so refresh() can fill the field
    // without writing back to the model. The configuration is copied, changed in one member and
    // set as a whole, which keeps the password.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto wifi = vm().wifiConfig();
        wifi.ssid = text.toStdString();
        vm().setWifiConfig(wifi);
    });
    rows->addWidget(labelledRow(uiText("Wi-Fi SSID"), 80, name_, this, "wifiSSIDRow"));

    passwordRow_ = new QWidget(this);
    passwordRow_->setObjectName("wifiPasswordRow");
    auto* passwordLayout = new QHBoxLayout(passwordRow_);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    passwordLayout->setSpacing(10);
    auto* label = new QLabel(uiText("Password"), passwordRow_);
    label->setFixedWidth(80);
    passwordLayout->addWidget(label);
    password_->setParent(passwordRow_);
    password_->setObjectName("wifiPassword");
    password_->setEchoMode(QLineEdit::Password);
    password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto wifi = vm().wifiConfig();
        wifi.password = text.toStdString();
        vm().setWifiConfig(wifi);
    });
    passwordLayout->addWidget(password_);
    fromComputer_->setParent(passwordRow_);
    fromComputer_->setObjectName("wifiFromThisComputer");
    fromComputer_->setText(uiText("From this computer"));
    fromComputer_->setToolTip(
        uiText("Use the password NetworkManager saved for this network; the system may ask you first."));
    // The name is read at the moment of the click, so the request concerns the network the model
    // holds then.
    connect(fromComputer_, &QPushButton::clicked, this,
            [this] { vm().importMacWiFiPassword(vm().wifiConfig().ssid); });
    passwordLayout->addWidget(fromComputer_);
    passwordLayout->addStretch(1);
    rows->addWidget(passwordRow_);

    // Typing restarts the wait, so a name typed quickly is looked up once, when it is complete.
    savedPasswordLookup_.setSingleShot(true);
    savedPasswordLookup_.setInterval(500);
    connect(&savedPasswordLookup_, &QTimer::timeout, this,
            [this] { vm().fillWiFiPasswordFromSecretsLater(); });
    follow(true);
}

void WiFiRows::refresh() {
    const bool pistorm = vm().targetPlatform() == BuildKit::TargetPlatform::pistorm;
    // Visibility is settled before the name is compared, because isVisible() below decides whether
    // the timer starts.
    setShown(this, pistorm);
    const auto& wifi = vm().wifiConfig();
    const QString name = QString::fromStdString(wifi.ssid);
    // setText() moves the cursor to the end even for equal text, which would disturb typing in the
    // middle of a name.
    if (name_->text() != name)
        name_->setText(name);
    const QString password = QString::fromStdString(wifi.password);
    if (password_->text() != password)
        password_->setText(password);
    setShown(passwordRow_, !wifi.ssid.empty());
    // Refreshes for other reasons leave the name equal to keyedName_ and so do not prolong the
    // wait. A name changed while the rows are hidden is recorded without a lookup; showEvent()
    // starts one later.
    if (name != keyedName_) {
        keyedName_ = name;
        if (isVisible())
            savedPasswordLookup_.start();
    }
}

void WiFiRows::showEvent(QShowEvent* event) {
    SectionView::showEvent(event);
    savedPasswordLookup_.start();
}

// Stopping the timer keeps a pending lookup from running for rows no longer on screen.
void WiFiRows::hideEvent(QHideEvent* event) {
    SectionView::hideEvent(event);
    savedPasswordLookup_.stop();
}

} // namespace Orvane
