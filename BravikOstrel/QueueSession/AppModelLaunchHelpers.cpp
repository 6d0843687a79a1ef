/*
 * Resolves what launching the agent needs: the agent's executable, the login shell, the user's
 * arguments and the path of an instruction file.
 */
#include "AppModel/AppModel.h"
#include "QueueSession/AgentLaunch.h"

#include <filesystem>

namespace ostrel {

std::string AppModel::resolveCodexExecutablePath() const {
    // Falls back to the bare name codex when the resolver finds nothing for the configured path.
    return codexExecutableResolver()
        .codexCLIPath(defaults_->text(PreferenceKey::codexPath))
        .value_or("codex");
}

CodexExecutableResolver AppModel::codexExecutableResolver() const {
    return CodexExecutableResolver(environment_, agentPlaces_.codex);
}

std::string AppModel::loginShellPath() const {
    return LoginShell::path(environment_, agentPlaces_.loginShells);
}

std::vector<std::string> AppModel::userCodexArguments(const std::string& workingDirectory) const {
    return AgentLaunch::userArguments(defaults_->text(PreferenceKey::codexArguments),
                                      workingDirectory);
}

// For "INVESTIGATE" it looks for INVESTIGATE.md in the instruction folder. An unset folder, or a
// file that is not regular (including one whose check fails), throws AppResourceError of the given
// kind.
std::string AppModel::instructionResourcePath(std::string_view name,
                                              AppResourceError::Kind missingError) const {
    const std::filesystem::path file = agentPlaces_.instructionFolder / (std::string(name) + ".md");
    std::error_code error;
    if (agentPlaces_.instructionFolder.empty() || !std::filesystem::is_regular_file(file, error)) {
        throw AppResourceError(missingError);
    }
    // The goal names the file to an agent working in another folder.
    return std::filesystem::absolute(file).lexically_normal().string();
}

} // namespace ostrel
