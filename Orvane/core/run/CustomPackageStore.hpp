#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace Orvane {

class UserDefaults;

// The user's own packages: a JSON list of {"id", "name", "urlString"} under
// "emu68.customPackages", stored as bytes. An absent or unreadable value is an empty list; a
// refused definition is left out with a warning naming it.
// The reasons of the definitions left out go to `refusals` as well.
std::vector<BuildKit::CustomPackageDefinition> loadCustomPackages(const UserDefaults& defaults,
                                                                  std::vector<QString>* refusals = nullptr);

// Why a definition cannot be used, naming it: an address holding a control character (the
// archive's host file is named by the address, and a NUL would cut that name short), or a drawer
// name longer than an Amiga filesystem takes. None for one that can.
std::optional<QString> customPackageRefusal(const BuildKit::CustomPackageDefinition& package);

// The stored form: the list in `bytes`, or nothing unless they are exactly such a list (one entry
// lacking a text "id", "name" or "urlString" makes the whole value unreadable), without the
// definitions customPackageRefusal refuses (their reasons go to `refusals`); and the compact JSON
// of a list, or nothing when a field is not UTF-8.
std::optional<std::vector<BuildKit::CustomPackageDefinition>>
decodeCustomPackages(const QByteArray& bytes, std::vector<QString>* refusals = nullptr);
std::optional<std::string> encodeCustomPackages(const std::vector<BuildKit::CustomPackageDefinition>& list);

// Stores the list as compact JSON and announces it (CustomPackageNotifier). A stored value that
// cannot be read, or holds a refused definition, is kept first under
// "emu68.customPackages.unreadable", so the definitions in it
// are not lost by the save; a list that cannot be written as UTF-8 leaves the stored one as it
// is. Never throws.
void saveCustomPackages(UserDefaults& defaults, const std::vector<BuildKit::CustomPackageDefinition>& list);

// The Packages pane's edits, each on the stored list and saved (so announced) at once. An addition
// makes the definition from a name and the address of an LHA archive (both trimmed), with the
// identifier "user-" and a slug of the name; it is refused, changing nothing, with the reason to
// show for an empty name, an identifier another definition has, an address that is not http or
// https with a host, and what customPackageRefusal refuses.
std::optional<QString> addCustomPackage(UserDefaults& defaults, const QString& name, const QString& address);
// A warning for an address whose file name does not end in .lha or .lzh: builds install LHA
// archives only. None for one that does, and for text that is no http(s) address (adding refuses
// that on its own).
std::optional<QString> customPackageAddressWarning(const QString& address);
// Removes the definitions with that identifier; saves (and announces) even when none had it.
void removeCustomPackage(UserDefaults& defaults, const std::string& id);

// The process-wide announcement of a saved list ("Orvane.customPackagesDidChange"); observers
// read the list again.
class CustomPackageNotifier : public QObject {
    Q_OBJECT
public:
    static CustomPackageNotifier& shared();

signals:
    void didChange();
};

} // namespace Orvane
