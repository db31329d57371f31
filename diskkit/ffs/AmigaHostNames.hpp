#pragma once

#include <string>
#include <vector>

namespace DiskKit {

// One item a copy gave another name: its path on the host and the path it got, both "/"-joined
// and relative to the folder copied into.
struct AmigaRename {
    std::string hostPath;
    std::string amigaPath;
    bool operator==(const AmigaRename&) const = default;
};

// The name a host file or folder gets on an Amiga volume or in an Amiga archive. A character
// without a Latin-1 form becomes "_": stored as is it would be "?", which AmigaDOS takes as a
// wildcard, so such a file could not be named in a shell without matching others. Every other
// name is kept as it is.
std::string amigaFileName(const std::string& hostName);

// The form under which Amiga volumes file a name: two names with one key are one item there
// (case and Latin-1 letters folded as the international volumes fold them, which takes for one
// every pair of names that any Amiga volume takes for one).
std::string amigaNameKey(const std::string& name);

// The names the items of one folder get, in the order of `hostNames`: each by amigaFileName,
// and a new name that another item of the folder has or gets, or that `taken` holds (names the
// folder has already), numbered before its extension ("Caf★.txt" beside "Caf_.txt" becomes
// "Caf__2.txt"). Names are compared as an Amiga volume compares them (case and Latin-1 letters
// folded), and numbers go in the order of the host names, whatever order they are listed in.
std::vector<std::string> amigaNamesOf(const std::vector<std::string>& hostNames,
                                      const std::vector<std::string>& taken = {});

// The Amiga path of each of `paths` ("/"-joined, relative to one folder; a folder may be listed
// or only implied by what is below it): each component named by amigaNamesOf among the items of
// its folder that `paths` reach. `takenAtTop`: the names the top folder has already.
std::vector<std::string> amigaPathsOf(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& takenAtTop = {});

// The items among `paths` whose own name amigaPathsOf changed (`amigaPaths`, in the same order),
// each once, a folder before what it holds.
std::vector<AmigaRename> amigaRenames(const std::vector<std::string>& paths,
                                      const std::vector<std::string>& amigaPaths);

} // namespace DiskKit
