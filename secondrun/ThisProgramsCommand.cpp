/*
 * Decides whether a command line starts this program by comparing file names only. An unquoted
 * command is split into candidate program paths, the way a blank-separated command is read when
 * launched: each prefix that ends at a blank, then the whole trimmed text, each with ".exe" added
 * when its file name has no dot. The first candidate whose long form exists as a non-folder is
 * taken; otherwise the first candidate is used. Its long file name is then compared with that of
 * `thisProgram`.
 */
#include "secondrun/ThisProgramsCommand.h"

#include <optional>

namespace kivo {

namespace {

constexpr std::u16string_view blanks = u" \t";

std::u16string_view FileNameOf(std::u16string_view path) {
    const std::size_t separator = path.find_last_of(u"\\/");
    return separator == std::u16string_view::npos ? path : path.substr(separator + 1);
}

// "If the file name does not contain an extension, .exe is appended"
// ("CreateProcessW function",
// learn.microsoft.com/windows/win32/api/processthreadsapi/nf-processthreadsapi-createprocessw).
std::u16string WithExtension(std::u16string_view program) {
    std::u16string candidate(program);
    const std::u16string_view name = FileNameOf(program);
    // Only the last path element is checked: "C:\a.b\run" becomes "C:\a.b\run.exe", while
    // "setup.v2" is left as it is.
    if (!name.empty() && name.find(u'.') == std::u16string_view::npos) candidate += u".exe";
    return candidate;
}

struct Resolved {
    std::u16string path;
    bool exists = false;
};

// The long form of `program`: its full path, and where the file exists its
// long name; as written when even the full path cannot be made.
Resolved LongForm(Platform& platform, std::u16string_view program) {
    std::u16string full;
    if (platform.FullPathName(program, full) != winerror::Success) return {std::u16string(program), false};
    std::u16string longPath;
    if (platform.LongPathName(full, longPath) != winerror::Success) return {std::move(full), false};
    // exists is true only when the long name could be made and the path is not a folder.
    const bool isFile = !platform.IsFolder(longPath);
    return {std::move(longPath), isFile};
}

}  // namespace

std::u16string_view ProgramPartOf(std::u16string_view command) {
    const std::size_t start = command.find_first_not_of(blanks);
    if (start == std::u16string_view::npos) return {};
    command.remove_prefix(start);
    // An opening quote without a closing one takes the rest of the command as the program.
    if (command.front() == u'"') {
        command.remove_prefix(1);
        return command.substr(0, command.find(u'"'));
    }
    return command.substr(0, command.find_first_of(blanks));
}

std::vector<std::u16string> ProgramCandidatesOf(std::u16string_view command) {
    const std::u16string_view part = ProgramPartOf(command);
    if (part.empty()) return {};
    const std::size_t start = command.find_first_not_of(blanks);
    // A quoted program gives exactly one candidate, with any blanks inside the quotes kept.
    if (command[start] == u'"') return {WithExtension(part)};
    std::u16string_view rest = command.substr(start);
    while (!rest.empty() && blanks.find(rest.back()) != std::u16string_view::npos) rest.remove_suffix(1);
    std::vector<std::u16string> candidates;
    // Example: "C:\Program Files\a.exe -x" gives "C:\Program.exe", "C:\Program Files\a.exe", then
    // the whole text; "a  b" gives only "a" and "a  b". Here end is never 0, because rest starts
    // with a non-blank.
    for (std::size_t end = rest.find_first_of(blanks);; end = rest.find_first_of(blanks, end + 1)) {
        // A run of blanks ends one candidate, not several.
        const bool afterBlank = end != std::u16string_view::npos && blanks.find(rest[end - 1]) != std::u16string_view::npos;
        if (!afterBlank) candidates.push_back(WithExtension(rest.substr(0, end)));
        if (end == std::u16string_view::npos) break;
    }
    return candidates;
}

bool IsThisProgramsCommand(Platform& platform, std::u16string_view command, std::u16string_view thisProgram) {
    const std::vector<std::u16string> candidates = ProgramCandidatesOf(command);
    if (candidates.empty()) return false;
    std::optional<Resolved> program;
    for (const std::u16string& candidate : candidates) {
        Resolved resolved = LongForm(platform, candidate);
        if (resolved.exists) {
            program = std::move(resolved);
            break;
        }
    }
    // When no candidate exists, the first one's long form is still compared by name.
    if (!program) program = LongForm(platform, candidates.front());
    const std::u16string_view name = FileNameOf(program->path);
    const std::u16string ownName(FileNameOf(LongForm(platform, thisProgram).path));
    // Only names are compared, so a file with this program's name in another folder also matches;
    // an empty name never does.
    return !name.empty() && platform.SameFileName(name, ownName);
}

}  // namespace kivo
