#pragma once

#include "Store/FileLocations.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Where the agent's search looks besides PATH (Homebrew's folders on Linux first); tests point
// these at temporary folders. A leading "~" stands for the home folder.
struct CodexSearchPlaces {
    std::vector<std::string> searchFolders{"/home/linuxbrew/.linuxbrew/bin", "~/.linuxbrew/bin",
                                           "/usr/local/bin", "/usr/bin"};
    std::vector<std::string> fallbackFiles{
        "/home/linuxbrew/.linuxbrew/bin/codex", "/usr/local/bin/codex", "/usr/bin/codex",
        "~/.local/bin/codex", "/Applications/Codex.app/Contents/Resources/codex"};
};

// The folders of the default search after PATH, as the user reads them ("~" kept), in search
// order and each once: "/usr/local/bin, /usr/bin and ~/.local/bin". A folder inside a macOS
// application bundle is left out: none exists on this platform.
std::string searchedFoldersText(const CodexSearchPlaces& places);

// Finds the agent's command-line program: the one rule that every launch of the agent and the
// setup checklist share, so that the checklist reports the very file that sessions run.
//
// An explicit "codexPath" preference is trimmed and "~" expanded; a text holding "/" is a
// path, any other a name searched on PATH and then in four fixed folders. Without a
// preference the name "codex" is searched, then five fixed files are tried. Found paths are
// absolute, so that a launch in another working folder runs the same file.
class CodexExecutableResolver {
public:
    // PATH and HOME from the environment (the home folder falls back to the password
    // database when HOME is unset or empty).
    explicit CodexExecutableResolver(const FileLocations::Environment& environment,
                                     CodexSearchPlaces places = {});

    // The preference's file when the preference holds more than white space, and nothing else
    // then; otherwise the default search.
    std::optional<std::string> codexCLIPath(const std::optional<std::string>& preference) const;
    std::optional<std::string> resolveExecutable(std::string_view pathOrName) const;
    // PATH's folders (empty pieces dropped), then the search folders ("~" expanded), each
    // joined with the name.
    std::vector<std::string> searchPathCandidates(std::string_view name) const;
    std::optional<std::string> defaultCodexCLIPath() const;
    std::vector<std::string> fallbackCodexCLIPaths() const;
    const CodexSearchPlaces& places() const { return places_; }

private:
    std::string pathVariable_;
    std::string homeFolder_;
    CodexSearchPlaces places_;
};

} // namespace ostrel
