#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace BuildKit {

// What one build was asked for and what it did: the packages by the names the user chose them
// by, each part of the build that reached the image or was left out and why (a step that lacks
// what it needs among them), and the host folders copied with how many files went and how many
// did not. Every step that installs or copies
// something reports here, and the end of the build is told from it alone: its last line, its
// status, its notification and the command line's closing summary. The package preparation and
// the engine write to it from their own threads; it locks itself.
class BuildOutcome {
public:
    // A package the build was asked for.
    struct Package {
        std::string id;
        // As the user chose it (the name the package list and the build summary show).
        std::string name;
        // The archive file the steps name it by, when it has one.
        std::optional<std::string> archive;
        // The names of the chosen packages that brought it in; empty for a package chosen itself.
        std::vector<std::string> neededBy;
        bool operator==(const Package&) const = default;
    };

    struct LeftOut {
        std::string name;
        std::string reason;
        bool operator==(const LeftOut&) const = default;
    };

    // A host folder copied onto the image.
    struct Copy {
        // "Transfer folder", as the user knows it.
        std::string what;
        // Where it went: "DH0:Transfer/".
        std::string destination;
        int64_t files = 0;
        int64_t bytes = 0;
        // The files that did not go, counted by reason, in the order the reasons were first met.
        std::vector<std::pair<std::string, int64_t>> notCopied;
        // The items stored under another name on the volume, each "host name → Amiga name": the
        // user looks for them by the name they gave.
        std::vector<std::string> renamed;

        int64_t filesNotCopied() const;
        bool operator==(const Copy&) const = default;
    };

    // The account at the end of the build.
    struct Account {
        // Package names in the order of the build's plan, then the other parts in the order
        // reported.
        std::vector<std::string> installed;
        // A chosen package that lacks a package it needs is left out for that reason, and the
        // needed package is not named apart from it. A package no step said anything of is left
        // out as not confirmed on the image: nothing asked for goes unaccounted.
        std::vector<LeftOut> leftOut;
        // Parts the build adds of itself that could not be had. The user chose none of them and
        // the image works without each, so they do not make the build incomplete.
        std::vector<LeftOut> leftOutByBuild;
        std::vector<Copy> copies;
        // The settings of the profile the build was made from that this version does not read
        // ("configuration.colours"): they changed nothing, which the user should hear once more
        // at the end. They do not make the build incomplete.
        std::vector<std::string> notRead;

        // Nothing the user chose was left out and every copied folder arrived whole.
        bool complete() const;
        // What is missing of what the user chose, for one line: the names left out, then each
        // copy that lost files ("Transfer folder (251 files)").
        std::vector<std::string> missingNames() const;
        // The closing summary, a line each: installed, every item left out with its reason, the
        // build's own parts left out, every copy with its counts. Nothing when there is nothing to
        // say.
        std::vector<std::string> lines() const;
    };

    // What the build was asked for; replaces an earlier list. Told before the first step.
    void expect(std::vector<Package> packages);
    // `item` reached the image: a package's archive file, id or name (ignoring case), or else a
    // part of the build named as the user would know it ("CLICon"). A part reported both
    // installed and left out (by two steps that each could provide it) counts as installed.
    void installed(const std::string& item);
    void leftOut(const std::string& item, const std::string& reason);
    // `item` is a part the build adds of itself, not one the user chose, and the image works
    // without it (named as for installed()). Left out, it is told apart and the build is still
    // complete. A package of the build's plan is not such a part, whatever is said of it: the user
    // chose it or what needs it.
    void addedByBuild(const std::string& item);
    // The image, read back, lacks what `item` was said to have installed: it is left out for
    // `reason` even where a step reported it installed.
    void notOnImage(const std::string& item, const std::string& reason);
    void copied(Copy copy);
    // The profile's settings that were not read, by their paths; replaces an earlier list.
    void notRead(std::vector<std::string> profileKeys);
    // Whether a step has said anything of `item` yet (named as for installed()).
    bool reported(const std::string& item) const;
    // How many times a step has told of something left out or of files not copied; grows with
    // every such report.
    size_t shortfalls() const;

    Account account() const;

private:
    struct Report {
        std::string item;
        std::optional<std::string> reason; // nothing: installed
        bool notOnImage = false;
    };
    // The package `item` names, if any.
    std::optional<size_t> packageIndex(const std::string& item) const;

    mutable std::mutex lock_;
    std::vector<Package> packages_;
    std::vector<Report> reports_;
    std::vector<std::string> addedByBuild_;
    std::vector<Copy> copies_;
    std::vector<std::string> notRead_;
};

} // namespace BuildKit
