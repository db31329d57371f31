#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace BuildKit {

class FullBuildContext;

// The AmigaOS 3.9 Boing Bag updates laid over a staged 3.9 system. Each archive carries its
// update as an encrypted ZIP member; a fixed selection of its folders and Devs files is copied
// into the staging folder.
namespace BoingBagUpdates {

// Payload passwords by Boing Bag number (1, 2).
using Passwords = std::map<int, std::string>;

// The passwords of the resources' BoingBagPasswords.csv ("boingBag,password" rows); missing or
// unreadable gives none.
Passwords configuredPasswords();

// Applies the Boing Bags the settings name, 1 then 2, on a 3.9 build; a failing bag is one
// warning line, the bag ("Boing Bag 1") is named as left out and the build goes on. Never throws.
void applyAll(FullBuildContext& context);
void applyAll(FullBuildContext& context, const Passwords& passwords);

// Lays one Boing Bag archive, the one of the setting `label` ("1", "2"), over the context's
// staged system; throws on any failure of the archive or payload. An archive without the payload, and
// entries whose names could leave the staging folder (skipped), name the bag as left out.
void apply(const std::filesystem::path& archive, const std::string& label, FullBuildContext& context,
           const Passwords& passwords);

} // namespace BoingBagUpdates

} // namespace BuildKit
