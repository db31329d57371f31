/*
 * Collects what the steps of a build report about packages, other parts and file copies, and turns
 * it into one account of what reached the image and what did not. The reporting methods only
 * append to or replace lists under `lock_`; nothing is matched or judged at that point. account()
 * does the work later: it merges the reports per item, applies the precedence between them and
 * carries a missing dependency over to the package that needs it. Because items are matched at
 * reading time, expect() may come before or after the reports, but account() and reported() see
 * only what has been filed when they run.
 */
#include "buildkit/model/BuildOutcome.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "buildkit/model/Localization.hpp"
#include "buildkit/model/MemoryTemporaryDirectory.hpp"
#include "buildkit/model/NameLists.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace BuildKit {

namespace {

// Folds byte by byte, for comparing names only; displayed names keep their case. The lambda takes
// unsigned char because std::tolower is undefined for negative values, which bytes above 127 would
// be where char is signed.
std::string folded(const std::string& text) {
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& part : parts)
        out += (out.empty() ? "" : separator) + part;
    return out;
}

// Keeps first-seen order. The comparison is exact, so two reasons that differ only in case both
// stay.
void addOnce(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

// Where a path that starts at `from` in `text` ends: at the quote that opened it, else at a space,
// a closing mark or a colon that ends a message's part.
size_t pathEnd(const std::string& text, size_t from) {
    // Held as strings because the curly marks take several bytes in UTF-8; the test below
    // therefore looks back by each mark's own length.
    static const std::vector<std::string> quotes = {"'", "\"", "“", "”", "‘", "’"};
    for (const auto& quote : quotes)
        if (from >= quote.size() && text.compare(from - quote.size(), quote.size(), quote) == 0) {
            // npos is the largest size_t, so std::min takes the nearest mark found and stays npos
            // when there is none. Any of the six marks closes the path, whichever one opened it.
            size_t end = std::string::npos;
            for (const auto& closing : quotes)
                end = std::min(end, text.find(closing, from));
            return end == std::string::npos ? text.size() : end;
        }
    // A colon ends the path only before a space or at the end of the text: "/tmp/a:b" is read
    // whole, while "/tmp/a: missing" gives "/tmp/a".
    size_t end = from;
    while (end < text.size()) {
        const char c = text[end];
        if (std::isspace(static_cast<unsigned char>(c)) || c == ')' || c == ']' || c == ',' || c == ';' ||
            (c == ':' && (end + 1 == text.size() || text[end + 1] == ' ')))
            break;
        ++end;
    }
    return end;
}

// A reason read at the end of the build names no folder of its own that is gone by then: the
// build's staging folders in the temporary and memory folders are removed, and a path into one of them is
// nothing the user could look for. Such a path is told by its file name; every path that is still
// there (the user's own files, the caches) stays as it was.
std::string withoutGoneTemporaryPathsIn(const std::string& reason, std::string temporary) {
    namespace fs = std::filesystem;
    // Trailing slashes go because the search adds its own. What is left of "/" or an empty path is
    // refused below, since searching for it would match far more than temporary paths.
    while (temporary.size() > 1 && temporary.back() == '/')
        temporary.pop_back();
    if (temporary.size() <= 1)
        return reason;
    std::string out;
    // `at` is the end of the text already handled, and each search resumes there. With "/tmp" as
    // the folder, "cannot open /tmp/job/a.lha: missing" becomes "cannot open a.lha: missing" once
    // that file is gone.
    size_t at = 0;
    for (size_t found = reason.find(temporary + "/"); found != std::string::npos;
         found = reason.find(temporary + "/", at)) {
        const size_t end = pathEnd(reason, found);
        const fs::path path(reason.substr(found, end - found));
        out += reason.substr(at, found - at);
        std::error_code statusError;
        // symlink_status does not follow links, so a dangling link still counts as present. An
        // error other than absence gives another file type, and the path is then left in full.
        const bool gone = fs::symlink_status(path, statusError).type() == fs::file_type::not_found;
        // A path ending in a slash has no file name of its own, so the folder's name is taken:
        // "/tmp/job/" gives "job".
        const fs::path name = path.has_filename() ? path.filename() : path.parent_path().filename();
        out += gone && !name.empty() ? name.string() : path.string();
        at = end;
    }
    return out + reason.substr(at);
}

std::string withoutGoneTemporaryPaths(std::string reason) {
    for (const auto& temporary : buildTemporaryDirectories())
        reason = withoutGoneTemporaryPathsIn(reason, temporary.string());
    return reason;
}

// What the reports say of one package or part: reached the image, and the reasons it did not.
struct State {
    std::string name;
    bool installed = false;
    // Distinct and in the order reported; account() drops them when the item ends up installed.
    std::vector<std::string> reasons;
    // The image read back lacks what a step said it installed.
    bool notOnImage = false;
};

// `files` counts only the files that arrived, so the total is rebuilt by adding the losses: 95
// copied with 3 and 2 lost for two reasons reads "95 of 100", then "5 not copied" with each
// reason's count.
std::string copyLine(const BuildOutcome::Copy& copy) {
    const int64_t lost = copy.filesNotCopied();
    const std::string size = DiskKit::byteCountText(copy.bytes);
    const std::string renamed = renamedForAmigaDOSClause(copy.renamed);
    if (lost == 0)
        return localized("%@ → %@: %lld files copied (%@)", {copy.what, copy.destination, copy.files, size}) +
               renamed;
    std::vector<std::string> why;
    for (const auto& [reason, count] : copy.notCopied)
        why.push_back(localized("%@ (%lld)", {reason, count}));
    return localized("%@ → %@: %lld of %lld files copied (%@)",
                     {copy.what, copy.destination, copy.files, copy.files + lost, size}) +
           renamed + localized("; %lld not copied: %@", {lost, joined(why, ", ")});
}

} // namespace

int64_t BuildOutcome::Copy::filesNotCopied() const {
    int64_t total = 0;
    for (const auto& entry : notCopied)
        total += entry.second;
    return total;
}

// Parts in `leftOutByBuild` and unread profile keys do not make an account incomplete;
// missingNames() passes over them too.
bool BuildOutcome::Account::complete() const {
    return leftOut.empty() && std::none_of(copies.begin(), copies.end(),
                                           [](const Copy& copy) { return copy.filesNotCopied() > 0; });
}

std::vector<std::string> BuildOutcome::Account::missingNames() const {
    std::vector<std::string> names;
    for (const auto& item : leftOut)
        names.push_back(item.name);
    for (const auto& copy : copies)
        if (const int64_t lost = copy.filesNotCopied(); lost > 0)
            names.push_back(localized("%@ (%lld files)", {copy.what, lost}));
    return names;
}

std::vector<std::string> BuildOutcome::Account::lines() const {
    std::vector<std::string> out;
    if (!installed.empty())
        out.push_back(localized("Installed: %@", {joined(installed, ", ")}));
    for (const auto& item : leftOut)
        out.push_back(localized("Left out: %@ — %@", {item.name, item.reason}));
    for (const auto& item : leftOutByBuild)
        out.push_back(localized("Left out (added by the build): %@ — %@", {item.name, item.reason}));
    for (const auto& copy : copies)
        out.push_back(copyLine(copy));
    if (!notRead.empty())
        out.push_back(localized("Not read from the profile: %@", {joined(notRead, ", ")}));
    return out;
}

void BuildOutcome::expect(std::vector<Package> packages) {
    std::lock_guard guard(lock_);
    packages_ = std::move(packages);
}

// A report without a reason means success; account() and shortfalls() both tell the cases apart by
// that alone.
void BuildOutcome::installed(const std::string& item) {
    std::lock_guard guard(lock_);
    reports_.push_back({item, std::nullopt, false});
}

void BuildOutcome::leftOut(const std::string& item, const std::string& reason) {
    std::lock_guard guard(lock_);
    reports_.push_back({item, reason, false});
}

void BuildOutcome::addedByBuild(const std::string& item) {
    std::lock_guard guard(lock_);
    addedByBuild_.push_back(item);
}

// The flag outranks every installed() report for the same item, whether filed earlier or later.
void BuildOutcome::notOnImage(const std::string& item, const std::string& reason) {
    std::lock_guard guard(lock_);
    reports_.push_back({item, reason, true});
}

void BuildOutcome::copied(Copy copy) {
    std::lock_guard guard(lock_);
    copies_.push_back(std::move(copy));
}

void BuildOutcome::notRead(std::vector<std::string> profileKeys) {
    std::lock_guard guard(lock_);
    notRead_ = std::move(profileKeys);
}

// A package counts as reported under any of its names: a report filed with its archive name
// answers a question asked with its id. Items that match no package are compared by name, ignoring
// case.
bool BuildOutcome::reported(const std::string& item) const {
    std::lock_guard guard(lock_);
    const auto index = packageIndex(item);
    return std::any_of(reports_.begin(), reports_.end(), [&](const Report& report) {
        return index ? packageIndex(report.item) == index : folded(report.item) == folded(item);
    });
}

// Counts reports as filed, without the merging account() does: one item left out for two reasons
// adds 2, and an expected package nobody reported adds nothing.
size_t BuildOutcome::shortfalls() const {
    std::lock_guard guard(lock_);
    const auto leftOut = std::count_if(reports_.begin(), reports_.end(),
                                       [](const Report& report) { return report.reason.has_value(); });
    const auto lossy = std::count_if(copies_.begin(), copies_.end(),
                                     [](const Copy& copy) { return copy.filesNotCopied() > 0; });
    return size_t(leftOut + lossy);
}

// Takes no lock itself; reported() and account() call it while holding `lock_`. The first package
// in list order that matches by id, name or archive wins.
std::optional<size_t> BuildOutcome::packageIndex(const std::string& item) const {
    const std::string wanted = folded(item);
    for (size_t i = 0; i < packages_.size(); ++i) {
        const Package& p = packages_[i];
        if (folded(p.id) == wanted || folded(p.name) == wanted || (p.archive && folded(*p.archive) == wanted))
            return i;
    }
    return std::nullopt;
}

BuildOutcome::Account BuildOutcome::account() const {
    std::lock_guard guard(lock_);
    // Runs parallel to `packages_`, index for index; the loops below rely on that. `parts` grows
    // as reports name items that match no package.
    std::vector<State> packages(packages_.size());
    for (size_t i = 0; i < packages_.size(); ++i)
        packages[i].name = packages_[i].name;
    std::vector<State> parts;
    for (const auto& report : reports_) {
        // Points into `packages` or `parts` and is valid for this pass only, since a later
        // emplace_back may move the elements of `parts`.
        State* state = nullptr;
        if (const auto index = packageIndex(report.item)) {
            state = &packages[*index];
        } else {
            const auto it = std::find_if(parts.begin(), parts.end(), [&](const State& part) {
                return folded(part.name) == folded(report.item);
            });
            state = it != parts.end() ? &*it : &parts.emplace_back(State{report.item, false, {}, false});
        }
        if (report.reason)
            addOnce(state->reasons, withoutGoneTemporaryPaths(*report.reason));
        else
            state->installed = true;
        state->notOnImage = state->notOnImage || report.notOnImage;
    }
    // What the image does not hold is not installed, whatever a step said.
    for (auto* states : {&packages, &parts})
        for (auto& state : *states)
            if (state.notOnImage)
                state.installed = false;
    // What no step spoke of may or may not be on the image; it is not called installed.
    for (auto& state : packages)
        if (!state.installed && state.reasons.empty())
            state.reasons.push_back(localized("not confirmed on the image"));
    // An empty `neededBy` marks a package chosen for its own sake; the others are there because
    // the packages named in it need them. These names are compared exactly, unlike those in
    // reports.
    const auto isChosen = [&](const std::string& name) {
        return std::any_of(packages_.begin(), packages_.end(),
                           [&](const Package& p) { return p.neededBy.empty() && p.name == name; });
    };

    Account account;
    for (size_t i = 0; i < packages_.size(); ++i) {
        const Package& package = packages_[i];
        const State& state = packages[i];
        // Success outranks reasons: a package with one failed and one successful report counts as
        // installed, unless the image was found to lack it.
        std::vector<std::string> reasons = state.installed ? std::vector<std::string>{} : state.reasons;
        if (package.neededBy.empty()) {
            // A chosen package without one it needs does not work, whatever else of it arrived.
            for (size_t j = 0; j < packages_.size(); ++j) {
                // Example: A is chosen and installed, B is needed by A and was left out with "no
                // network". A is then listed as left out with "it needs B, which was left out: no
                // network", and B gets no entry of its own.
                const auto& needers = packages_[j].neededBy;
                if (packages[j].installed || packages[j].reasons.empty() ||
                    std::find(needers.begin(), needers.end(), package.name) == needers.end())
                    continue;
                reasons.push_back(localized("it needs %@, which was left out: %@",
                                            {packages_[j].name, joined(packages[j].reasons, "; ")}));
            }
        } else if (!reasons.empty() &&
                   std::any_of(package.neededBy.begin(), package.neededBy.end(), isChosen)) {
            // Told under the packages that need it.
            continue;
        }
        if (!reasons.empty())
            account.leftOut.push_back({package.name, joined(reasons, "; ")});
        else if (state.installed)
            account.installed.push_back(package.name);
    }
    const auto isBuildsOwn = [&](const std::string& name) {
        return std::any_of(addedByBuild_.begin(), addedByBuild_.end(),
                           [&](const std::string& own) { return folded(own) == folded(name); });
    };
    // Each part exists because of a report, so one that is not installed has at least one reason
    // to show.
    for (const auto& part : parts) {
        if (part.installed)
            account.installed.push_back(part.name);
        else if (isBuildsOwn(part.name))
            account.leftOutByBuild.push_back({part.name, joined(part.reasons, "; ")});
        else
            account.leftOut.push_back({part.name, joined(part.reasons, "; ")});
    }
    account.copies = copies_;
    account.notRead = notRead_;
    return account;
}

} // namespace BuildKit
