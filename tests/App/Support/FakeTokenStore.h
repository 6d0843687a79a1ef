#pragma once

#include "AppModel/TokenStore.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel::testing {

// A keyring in memory that counts its calls, can fail them with a KeychainError, and can
// hold them unanswered (a keyring that never answers) until released. Any thread may call.
class FakeTokenStore final : public TokenStore {
public:
    ~FakeTokenStore() override;

    std::optional<std::string> token(std::string_view account) const override;
    void saveToken(std::string_view token, std::string_view account) const override;
    void deleteToken(std::string_view account) const override;

    void put(const std::string& account, const std::string& token);
    std::optional<std::string> stored(const std::string& account) const;
    int reads() const;
    int saves() const;

    // The calls from now on throw this error.
    void failWith(const std::string& message);
    // The calls from now on wait until `release`.
    void hold();
    void release();
    // Whether a call is waiting.
    bool isHolding() const;

private:
    void answerOrFail(std::unique_lock<std::mutex>& lock) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    mutable std::map<std::string, std::string> tokens_;
    mutable int reads_ = 0;
    mutable int saves_ = 0;
    mutable int waiting_ = 0;
    std::optional<std::string> failure_;
    bool holding_ = false;
};

} // namespace ostrel::testing
