/*
 * Keeps preferences in a QSettings object over a JSON file, with an in-memory map of registered
 * values behind it. The typed readers go through objectForKey, which takes the lock, looks in the
 * file's values first and then in the registered ones, and returns a copy that the reader converts
 * without the lock. Writers change QSettings under the same lock, release it, and call noteWrite,
 * which queues one save and one changed() signal for a burst of writes. The mutex is not
 * recursive, so a method holding it must not call another that locks.
 */
#include "Orvane/core/settings/UserDefaults.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <QStandardPaths>
#include <QtDebug>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "Orvane/core/settings/SettingsFile.hpp"

namespace Orvane {

namespace {

// Bool is left out on purpose of the list: readers handle it before they ask this, and
// stringForKey gives "1" or "0" for it.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& v) {
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool isBlank(QChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int64_t clampedToInt64(double d) {
    if (std::isnan(d))
        return 0;
    // As a double this literal rounds up to 2^63, the first value that no longer fits, hence >=
    // here. Casting an out-of-range double is undefined, so both ends are cut off before the cast.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// Skips blanks, takes one optional sign, then reads digits until something else comes: " -12px"
// gives -12, and "px" or "" gives 0.
int64_t leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate toward the sign's side so that INT64_MIN is reachable and overflow saturates.
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i].unicode() - '0';
        if (negative) {
            // Tests before multiplying, since signed overflow is undefined. With value
            // -922337203685477580, the digit 8 still fits and gives exactly INT64_MIN; the digit 9
            // moves the limit to -922337203685477579, so the result saturates.
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
                return std::numeric_limits<int64_t>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
                return std::numeric_limits<int64_t>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

bool textIsTrue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Leading zeros decide nothing by themselves: "007" is true because of the 7, "000" runs off
    // the end and is false, and "0.5" stops at the point and is false.
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

void makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // A failure is not reported here; the error code only keeps the call from throwing. A folder
    // that can't be made shows up later, when synchronize cannot write.
    std::filesystem::create_directories(folder, ec);
    struct stat st {};
    // Changes the mode only when group or others hold some permission: 0755 & 077 is 055, so the
    // folder becomes 0700. A folder that is already 0700 is left alone.
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(folder.c_str(), st.st_mode & 0700);
}

// The file holds registration codes and private paths: it is the user's alone from the moment it
// exists, and a file an older version left readable to others is closed up.
void makePrivateFile(const std::filesystem::path& file) {
    // O_EXCL makes creation and the 0600 mode one step, and makes the call fail when the file
    // exists, which leads to the mode check below.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(file.c_str(), st.st_mode & 0700);
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
    // The order matters: the file can't be created before its folder exists, and both get their
    // modes before QSettings is pointed at the path.
    makePrivateFolder(file_.parent_path());
    makePrivateFile(file_);
    settings_ = std::make_unique<QSettings>(QString::fromStdString(file_.string()), settingsJsonFormat());
    settings_->setAtomicSyncRequired(true);
}

UserDefaults::~UserDefaults() {
    // Saves what a queued save has not yet written; Qt drops calls still queued for an object that
    // is destroyed.
    std::lock_guard lock(mutex_);
    settings_->sync();
}

std::filesystem::path UserDefaults::standardFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(config.toStdString()) / "Orvane" / "settings.json";
}

std::shared_ptr<UserDefaults> UserDefaults::standardShared() {
    // Kept until the process ends (never destroyed after Qt's own statics); pending writes are
    // saved when the application object goes.
    static const auto* shared = [] {
        // The heap-allocated shared_ptr holds a reference for good, so callers releasing their
        // copies never bring the count to zero.
        auto* p = new std::shared_ptr<UserDefaults>(std::make_shared<UserDefaults>(standardFilePath()));
        qAddPostRoutine([] { standard().synchronize(); });
        return p;
    }();
    return *shared;
}

UserDefaults& UserDefaults::standard() {
    return *standardShared();
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    const auto v = stringForKey(QString::fromStdString(key));
    return v ? std::optional(v->toStdString()) : std::nullopt;
}

void UserDefaults::setStringValue(const std::string& key, const std::string& value) {
    setString(QString::fromStdString(key), QString::fromStdString(value));
}

void UserDefaults::removeValue(const std::string& key) {
    removeObject(QString::fromStdString(key));
}

std::optional<QVariant> UserDefaults::objectForKey(const QString& key) const {
    // Held across both lookups, so a write from another thread can't fall between the check and
    // the read.
    std::lock_guard lock(mutex_);
    if (settings_->contains(key))
        return settings_->value(key);
    const auto it = registered_.find(key);
    if (it != registered_.end())
        return it.value();
    return std::nullopt;
}

bool UserDefaults::boolForKey(const QString& key) const {
    const auto v = objectForKey(key);
    if (!v)
        return false;
    if (v->typeId() == QMetaType::Bool)
        return v->toBool();
    if (isFloating(*v))
        return v->toDouble() != 0.0;
    if (isNumber(*v))
        return v->toLongLong() != 0 || v->toULongLong() != 0;
    if (v->typeId() == QMetaType::QString)
        return textIsTrue(v->toString());
    return false;
}

int64_t UserDefaults::integerForKey(const QString& key) const {
    const auto v = objectForKey(key);
    if (!v)
        return 0;
    switch (v->typeId()) {
    case QMetaType::Bool:
        return v->toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return clampedToInt64(v->toDouble());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        // Unsigned values need their own path: 2^63 and above would turn negative in a plain
        // conversion, so they become INT64_MAX.
        const qulonglong u = v->toULongLong();
        return u > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())
                   ? std::numeric_limits<int64_t>::max()
                   : static_cast<int64_t>(u);
    }
    case QMetaType::QString:
        return leadingInteger(v->toString());
    default:
        return isNumber(*v) ? v->toLongLong() : 0;
    }
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
    const auto v = objectForKey(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::QString)
        return v->toString();
    if (v->typeId() == QMetaType::Bool)
        return QString(v->toBool() ? "1" : "0");
    // The shortest text that reads back as the same double: 0.1 gives "0.1" and 2.0 gives "2",
    // with no trailing digits from binary rounding.
    if (isFloating(*v))
        return QString::number(v->toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isNumber(*v))
        return v->toString();
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArrayForKey(const QString& key) const {
    const auto v = objectForKey(key);
    if (!v)
        return std::nullopt;
    if (v->typeId() == QMetaType::QStringList)
        return v->toStringList();
    // A list may also be held as generic variants, so each element is checked. One element that is
    // not text rejects the whole list: ["a", 1] gives nothing, not ["a"]. An empty list gives an
    // empty result, which differs from nothing.
    if (v->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList strings;
    for (const auto& element : v->toList()) {
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        strings.push_back(element.toString());
    }
    return strings;
}

void UserDefaults::setObject(const QString& key, const QVariant& value) {
    {
        std::lock_guard lock(mutex_);
        // Normalised first, so that the comparison below is made with the form that gets stored.
        // An invalid result removes the key, after which a registered value answers again. The
        // type is compared as well because QVariant treats 1 and 1.0 as equal, and such a change
        // of type must still be stored.
        const QVariant stored = normalizedSettingsValue(value);
        if (!stored.isValid()) {
            settings_->remove(key);
        } else {
            // Rewriting an equal value would still rewrite the file.
            const bool same = settings_->contains(key) && settings_->value(key).typeId() == stored.typeId() &&
                              settings_->value(key) == stored;
            if (!same)
                settings_->setValue(key, stored);
        }
    }
    // Runs after the lock is released, and also when the value was the same, so changed() follows
    // a repeated write too.
    noteWrite();
}

void UserDefaults::removeObject(const QString& key) {
    {
        std::lock_guard lock(mutex_);
        if (settings_->contains(key))
            settings_->remove(key);
    }
    noteWrite();
}

void UserDefaults::registerDefaults(const QVariantMap& values) {
    std::lock_guard lock(mutex_);
    // Registered values are normalised like stored ones, so readers meet the same types from
    // either source. No noteWrite follows: registering neither saves nor emits changed().
    for (auto it = values.begin(); it != values.end(); ++it)
        registered_.insert(it.key(), normalizedSettingsValue(it.value()));
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    settings_->sync();
    const bool ok = settings_->status() == QSettings::NoError;
    if (!ok)
        qWarning().noquote() << "[Orvane] settings file" << QString::fromStdString(file_.string())
                             << "could not be written";
    return ok;
}

void UserDefaults::noteWrite() {
    // Only the write that turns the flag from false to true queues a call; later ones in the burst
    // are covered by it. Ten writes before the event loop runs give one save and one signal.
    if (changePending_.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before saving, so a write arriving during the save queues another round
            // instead of being missed. Saving comes before the signal, so slots run after the
            // attempt to write the file.
            changePending_ = false;
            synchronize();
            emit changed();
        },
        Qt::QueuedConnection);
}

} // namespace Orvane
