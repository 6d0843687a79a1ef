/*
 * Finds the Codex command-line program. A preference, once trimmed, is resolved on its own.
 * Without one, the name "codex" is looked up through PATH and the configured search folders, and
 * then the fallback files are tried. Found paths come back absolute and normalised, except
 * fallback files, which come back only tilde-expanded. searchedFoldersText turns the same places
 * into a readable list for messages.
 */
#include "AppShell/CodexExecutableResolver.h"

#include "Common/HomeFolder.h"
#include "Common/Unicode.h"
#include "Runtime/ExecutableFile.h"

#include <algorithm>
#include <filesystem>

namespace ostrel {
namespace {

constexpr std::string_view agentName = "codex";

// A missing variable reads as empty text, which for HOME makes the constructor fall back to the
// system lookup.
std::string valueOf(const FileLocations::Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

std::string joined(const std::string& folder, std::string_view name) {
    return (std::filesystem::path(folder) / name).string();
}

} // namespace

std::string searchedFoldersText(const CodexSearchPlaces& places) {
    std::vector<std::string> folders = places.searchFolders;
    // Each fallback file contributes its folder, so the text names where the file was looked for.
    for (const std::string& file : places.fallbackFiles) {
        folders.push_back(std::filesystem::path(file).parent_path().string());
    }
    std::vector<std::string> shown;
    for (const std::string& folder : folders) {
        // Folders inside an application bundle are left out of the text, and a duplicate keeps
        // only its first place.
        const bool inBundle = folder.find(".app/") != std::string::npos;
        if (!inBundle && std::find(shown.begin(), shown.end(), folder) == shown.end()) {
            shown.push_back(folder);
        }
    }
    std::string text;
    for (std::size_t index = 0; index < shown.size(); ++index) {
        if (index > 0) {
            // Example: a, b and c give "a, b and c"; two folders give "a and b"; one folder stays
            // bare; none gives empty text.
            text += index + 1 == shown.size() ? " and " : ", ";
        }
        text += shown[index];
    }
    return text;
}

CodexExecutableResolver::CodexExecutableResolver(const FileLocations::Environment& environment,
                                                 CodexSearchPlaces places)
    : pathVariable_(valueOf(environment, "PATH")), homeFolder_(valueOf(environment, "HOME")),
      places_(std::move(places)) {
    if (homeFolder_.empty()) {
        homeFolder_ = homeFolder();
    }
}

std::optional<std::string>
CodexExecutableResolver::codexCLIPath(const std::optional<std::string>& preference) const {
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(preference.value_or(""));
    // A preference that is blank after trimming counts as none. A non-blank preference that does
    // not resolve yields nothing, with no fallback to the default search.
    if (!trimmed.empty()) {
        return resolveExecutable(trimmed);
    }
    return defaultCodexCLIPath();
}

std::optional<std::string>
CodexExecutableResolver::resolveExecutable(std::string_view pathOrName) const {
    const std::string expanded = expandingTilde(pathOrName, homeFolder_);
    // After tilde expansion, any slash marks a path that is checked directly, so "~/bin/codex"
    // counts as a path; a bare name is searched for.
    if (expanded.find('/') != std::string::npos) {
        if (!isExecutableFile(expanded)) {
            return std::nullopt;
        }
        return std::filesystem::absolute(expanded).lexically_normal().string();
    }
    for (const std::string& candidate : searchPathCandidates(expanded)) {
        if (isExecutableFile(candidate)) {
            return std::filesystem::absolute(candidate).lexically_normal().string();
        }
    }
    return std::nullopt;
}

std::vector<std::string>
CodexExecutableResolver::searchPathCandidates(std::string_view name) const {
    std::vector<std::string> candidates;
    std::string_view rest = pathVariable_;
    // PATH is split on colons by hand and empty entries are skipped, so "/usr/bin::/opt/bin" gives
    // two folders; PATH entries come before the configured folders.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            candidates.push_back(joined(std::string(folder), name));
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    for (const std::string& folder : places_.searchFolders) {
        candidates.push_back(joined(expandingTilde(folder, homeFolder_), name));
    }
    return candidates;
}

std::optional<std::string> CodexExecutableResolver::defaultCodexCLIPath() const {
    if (auto found = resolveExecutable(agentName)) {
        return found;
    }
    for (const std::string& candidate : fallbackCodexCLIPaths()) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<std::string> CodexExecutableResolver::fallbackCodexCLIPaths() const {
    std::vector<std::string> paths;
    for (const std::string& file : places_.fallbackFiles) {
        paths.push_back(expandingTilde(file, homeFolder_));
    }
    return paths;
}

} // namespace ostrel
