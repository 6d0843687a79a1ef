/*
 * Serves the keyring calls from an in-memory map under one mutex. Each keyring call passes
 * answerOrFail, which blocks while a hold is set and then throws any failure that was set. put,
 * stored and the counters skip it, so a test can arrange and inspect the tokens even while calls
 * are held.
 */
#include "App/Support/FakeTokenStore.h"

namespace ostrel::testing {

FakeTokenStore::~FakeTokenStore() {
    release();
}

void FakeTokenStore::answerOrFail(std::unique_lock<std::mutex>& lock) const {
    // waiting_ counts the blocked calls for isHolding. The wait drops the mutex, so release can
    // take it meanwhile.
    ++waiting_;
    released_.wait(lock, [this] { return !holding_; });
    --waiting_;
    // Checked after the hold and before any change, so a failing save or delete leaves the map as
    // it was.
    if (failure_) {
        throw KeychainError(KeychainError::Kind::failed, "fake", 1, *failure_);
    }
}

std::optional<std::string> FakeTokenStore::token(std::string_view account) const {
    std::unique_lock lock(mutex_);
    // Counted before the hold, so a read that is still held already shows in reads().
    ++reads_;
    answerOrFail(lock);
    const auto found = tokens_.find(std::string(account));
    return found == tokens_.end() ? std::nullopt : std::optional(found->second);
}

void FakeTokenStore::saveToken(std::string_view token, std::string_view account) const {
    std::unique_lock lock(mutex_);
    ++saves_;
    answerOrFail(lock);
    tokens_[std::string(account)] = std::string(token);
}

void FakeTokenStore::deleteToken(std::string_view account) const {
    std::unique_lock lock(mutex_);
    answerOrFail(lock);
    tokens_.erase(std::string(account));
}

void FakeTokenStore::put(const std::string& account, const std::string& token) {
    const std::lock_guard lock(mutex_);
    tokens_[account] = token;
}

std::optional<std::string> FakeTokenStore::stored(const std::string& account) const {
    const std::lock_guard lock(mutex_);
    const auto found = tokens_.find(account);
    return found == tokens_.end() ? std::nullopt : std::optional(found->second);
}

int FakeTokenStore::reads() const {
    const std::lock_guard lock(mutex_);
    return reads_;
}

int FakeTokenStore::saves() const {
    const std::lock_guard lock(mutex_);
    return saves_;
}

void FakeTokenStore::failWith(const std::string& message) {
    const std::lock_guard lock(mutex_);
    failure_ = message;
}

void FakeTokenStore::hold() {
    const std::lock_guard lock(mutex_);
    holding_ = true;
}

void FakeTokenStore::release() {
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
    }
    released_.notify_all();
}

bool FakeTokenStore::isHolding() const {
    const std::lock_guard lock(mutex_);
    // True only once a call is actually blocked, not merely after hold().
    return waiting_ > 0;
}

} // namespace ostrel::testing
