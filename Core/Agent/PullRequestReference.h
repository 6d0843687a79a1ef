#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A hosted repository in normal form: all lower-cased, no leading "www." on the host, no
// trailing ".git" on the repository name.
struct RepositoryReference {
    std::string host;
    std::string owner;
    std::string repo;

    bool operator==(const RepositoryReference&) const = default;
};

struct PullRequestReference {
    RepositoryReference repository;
    std::int64_t number = 0;

    bool operator==(const PullRequestReference&) const = default;
};

struct RemoteRef {
    std::string name;
    RepositoryReference reference;

    bool operator==(const RemoteRef&) const = default;
};

// How pull-request URLs and git remotes name hosted repositories.
namespace PullRequestReferences {

// "https://host/owner/repo/pull/N[/...]"; anything else gives nothing.
std::optional<PullRequestReference> parsePullRequestURL(std::string_view url);

// A remote's fetch URL, in the short form "user@host:owner/repo" or as a URL with a host.
std::optional<RepositoryReference> parseRemoteURL(std::string_view url);

// The fetch remotes in the output of "git remote -v", in git's order.
std::vector<RemoteRef> parseRemoteList(std::string_view output);

} // namespace PullRequestReferences
} // namespace ostrel
