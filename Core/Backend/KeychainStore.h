#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel {

// A failure of the user's keyring. The text never holds a token.
class KeychainError : public std::runtime_error {
public:
    enum class Kind {
        serviceUnavailable, // no session bus, or no Secret Service answers on it
        failed,             // the Secret Service refused or failed the operation
    };

    // `domain` and `code` identify the failure as the keyring library reported it.
    KeychainError(Kind kind, std::string domain, int code, const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }

private:
    Kind kind_;
    std::string domain_;
    int code_;
};

// Keeps one token per account in the user's keyring (the Secret Service), as an item with the
// attributes "service" and "account". Tokens are never stored anywhere else. Each operation
// blocks on the keyring, which may ask the user to unlock it; any thread may call. A keyring
// that stays locked is a KeychainError (`failed`), never an absent token.
class KeychainStore {
public:
    explicit KeychainStore(std::string service) : service_(std::move(service)) {}

    const std::string& service() const { return service_; }

    // The account's token; nothing when there is none or its bytes are not UTF-8.
    std::optional<std::string> token(std::string_view account) const;
    // Stores the token, replacing the account's earlier one.
    void saveToken(std::string_view token, std::string_view account) const;
    // Removes the account's token; succeeds when there is none.
    void deleteToken(std::string_view account) const;

private:
    std::string service_;
};

} // namespace ostrel
