#pragma once

#include "Backend/KeychainStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Where the model keeps the admin token: one per account (the backend URL's text). Each call
// blocks until the keyring answers (the model makes them on Worker::keychain) and throws
// KeychainError when it fails.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    virtual std::optional<std::string> token(std::string_view account) const = 0;
    virtual void saveToken(std::string_view token, std::string_view account) const = 0;
    virtual void deleteToken(std::string_view account) const = 0;
};

// The user's keyring.
class KeychainTokenStore final : public TokenStore {
public:
    explicit KeychainTokenStore(std::string service) : keychain_(std::move(service)) {}

    std::optional<std::string> token(std::string_view account) const override {
        return keychain_.token(account);
    }
    void saveToken(std::string_view token, std::string_view account) const override {
        keychain_.saveToken(token, account);
    }
    void deleteToken(std::string_view account) const override { keychain_.deleteToken(account); }

private:
    KeychainStore keychain_;
};

} // namespace ostrel
