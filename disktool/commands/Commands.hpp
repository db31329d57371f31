/*
 * Declares the functions behind the command words. A command returns normally on success and
 * throws CommandExit to end with another status. Arguments come as one vector, results go to out
 * and complaints to err. Several implementations index a directly, so the caller must have checked
 * the number of arguments first.
 */
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace diskwright {

using Args = std::vector<std::string>;

// Host-file tooling: icons, preferences, text files, file names.
void sanitizeFilenames(const Args& a, std::ostream& out, std::ostream& err);
void patchInfoBorderless(const Args& a, std::ostream& out, std::ostream& err);
void patchInfoBorderlessDir(const Args& a, std::ostream& out, std::ostream& err);
// size arrives already parsed, and a[0] is the icon path.
void patchInfoStack(const Args& a, uint32_t size, std::ostream& out, std::ostream& err);
void patchInfoTypeDrawer(const Args& a, std::ostream& out, std::ostream& err);
void checkInfoType(const Args& a, std::ostream& out, std::ostream& err);
void patchWBPattern(const Args& a, std::ostream& out, std::ostream& err);
void patchKeymap(const Args& a, std::ostream& out, std::ostream& err);
void patchLibraryName(const Args& a, std::ostream& out, std::ostream& err);
void findIsoMount(const Args& a, std::ostream& out, std::ostream& err);
void stripBom(const Args& a, std::ostream& out, std::ostream& err);
void normalizeEndings(const Args& a, std::ostream& out, std::ostream& err);
void replaceLinePrefix(const Args& a, std::ostream& out, std::ostream& err);
void insertBeforeLine(const Args& a, std::ostream& out, std::ostream& err);
// The case switch is passed apart from a, whose three values are handed on in order, the second
// being the pattern.
void regexReplace(const Args& a, bool caseInsensitive, std::ostream& out, std::ostream& err);
void iconExportToolTypes(const Args& a, std::ostream& out, std::ostream& err);
void iconImportToolTypes(const Args& a, std::ostream& out, std::ostream& err);
// Parses its own options from a[1] onward; a[0] is the icon.
void iconUpdate(const Args& a, std::ostream& out, std::ostream& err);

// ADF and LHA.
void adfExtract(const Args& a, std::ostream& out, std::ostream& err);
// Takes the archive and the host folder by position and looks for no options, unlike adfExtract.
void lhaExtract(const Args& a, std::ostream& out, std::ostream& err);
void lhaList(const Args& a, std::ostream& out, std::ostream& err);
void lhaTest(const Args& a, std::ostream& out, std::ostream& err);

// Disk images: inspection, preparation, file commands.
void diskInspect(const std::string& word, const Args& a, std::ostream& out, std::ostream& err);
void rdbBuild(const Args& a, std::ostream& out, std::ostream& err);
void rdbReinit(const Args& a, std::ostream& out, std::ostream& err);
void rdbFormat(const Args& a, std::ostream& out, std::ostream& err);
void rdbFsAdd(const Args& a, std::ostream& out, std::ostream& err);
void fatFormat(const Args& a, std::ostream& out, std::ostream& err);
// a[0] is the subcommand, such as dir or copy; options and paths may follow in any mix.
void fsCommand(const Args& a, std::ostream& out, std::ostream& err);
void fatCommand(const Args& a, std::ostream& out, std::ostream& err);

} // namespace diskwright
