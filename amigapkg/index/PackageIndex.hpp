#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "amigapkg/index/Recipe.hpp"

namespace AmigaPkg {

// The signed catalogue of installable packages ("packages.json"). Decoding is all or nothing: one
// bad entry fails the whole index, with an error that names the member.
struct PackageIndex {
    using Recipe = PackageRecipe;
    using RecipeOp = PackageRecipeOp;
    using RecipeCapability = PackageRecipeCapability;

    struct Dependency {
        std::string id; // an entry id or a name some entry provides
        std::optional<std::string> min;
        bool operator==(const Dependency&) const = default;
    };

    struct Requirements {
        std::optional<std::string> minKS;
        std::optional<std::string> minCPU;
        std::optional<int64_t> chipRAMKB;
        std::optional<bool> network;
        std::optional<bool> amiSSL;
        std::optional<std::string> architecture;
        bool operator==(const Requirements&) const = default;
    };

    struct Archive {
        std::string url;
        std::vector<std::string> mirrors;
        std::optional<std::string> sha256;
        std::optional<int64_t> sizeBytes;
        bool operator==(const Archive&) const = default;
    };

    struct HostInstall {
        std::string sourceType; // "aminet", "direct" or "scriptManaged"
        std::optional<std::string> aminetPath;
        std::optional<std::string> primaryURL;
        std::optional<std::string> backupURL;
        std::optional<std::string> directURL;
        std::optional<std::string> archiveName;
        bool userVisible = false;
        std::optional<std::string> networkStack;
        std::optional<std::string> md5;
        std::vector<std::string> alternateMD5;
        bool userDefined = false;

        // The file name of the package's archive, which callers join to their download folders: absent
        // unless it is a safe name by the package id rules (no "..", ".", "/" or control character).
        std::optional<std::string> archiveBasename() const;

        bool operator==(const HostInstall&) const = default;
    };

    struct Entry {
        std::string id;
        std::string version;
        std::optional<std::string> sortVersion;
        std::string name;
        std::string category;
        std::string description;
        std::optional<Requirements> requirements;
        std::vector<Dependency> deps;
        std::vector<std::string> conflicts;
        std::vector<std::string> provides;
        std::optional<Archive> archive;
        std::optional<Recipe> recipe;
        std::vector<std::string> requiredCapabilities;
        std::optional<std::string> tier;
        std::optional<HostInstall> install;
        std::optional<std::string> added;
        bool operator==(const Entry&) const = default;
    };

    int64_t schema = 0;
    std::string generated;
    int64_t indexVersion = 0;
    std::vector<Entry> packages;

    bool operator==(const PackageIndex&) const = default;

    // Throws JsonDecodeError: not JSON, not an object at the top, a missing or null required key, a
    // wrong type, a number outside int64 or with a fraction, an unknown recipe op, an unsafe package id,
    // or a recipe path that could leave its folder.
    static PackageIndex decode(std::span<const uint8_t> bytes);
    static PackageIndex decode(std::string_view text);

    // Pretty-printed UTF-8 JSON with every object's keys in ascending byte order and "/" unescaped.
    // Reading it back gives an equal index; it is not the byte sequence a signature was made over.
    std::string encoded() const;
};

} // namespace AmigaPkg
