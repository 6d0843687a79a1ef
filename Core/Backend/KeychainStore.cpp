#include "Backend/KeychainStore.h"

#include "Common/Unicode.h"

#include <libsecret/secret.h>
#include <memory>

namespace ostrel {
namespace {

// Items of every store share this schema, so that look-ups never match items of other programs
// that happen to use the same attribute names.
const SecretSchema& tokenSchema() {
    static const SecretSchema schema = {
        "org.bravikostrel.AdminToken",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return schema;
}

using ErrorOwner = std::unique_ptr<GError, decltype(&g_error_free)>;
using ValueOwner = std::unique_ptr<SecretValue, decltype(&secret_value_unref)>;

// Failures to reach the bus or the service come from GIO and GDBus; the service's own
// refusals come in libsecret's domain.
bool meansNoService(const GError& error) {
    return error.domain == G_IO_ERROR || error.domain == G_DBUS_ERROR;
}

[[noreturn]] void throwKeychainError(GError* raw) {
    const ErrorOwner error(raw, g_error_free);
    const std::string domain = g_quark_to_string(error->domain);
    const std::string detail = error->message != nullptr ? error->message : "";
    if (meansNoService(*error)) {
        throw KeychainError(
            KeychainError::Kind::serviceUnavailable, domain, error->code,
            "No Secret Service is available to keep the admin token (a keyring such as "
            "gnome-keyring must be running on the session bus): " +
                detail);
    }
    throw KeychainError(KeychainError::Kind::failed, domain, error->code,
                        detail.empty() ? "Keychain error " + std::to_string(error->code) : detail);
}

} // namespace

KeychainError::KeychainError(Kind kind, std::string domain, int code, const std::string& message)
    : std::runtime_error(message), kind_(kind), domain_(std::move(domain)), code_(code) {}

std::optional<std::string> KeychainStore::token(std::string_view account) const {
    const std::string accountText(account);
    GError* error = nullptr;
    const ValueOwner value(secret_password_lookup_binary_sync(
                               &tokenSchema(), nullptr, &error, "service", service_.c_str(),
                               "account", accountText.c_str(), nullptr),
                           secret_value_unref);
    if (error != nullptr) {
        throwKeychainError(error);
    }
    if (!value) {
        return std::nullopt;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes, length);
    if (unicode::replacingInvalidUtf8(text) != text) {
        return std::nullopt;
    }
    return text;
}

void KeychainStore::saveToken(std::string_view token, std::string_view account) const {
    const std::string accountText(account);
    const std::string label = service_ + " admin token for " + accountText;
    const std::string tokenText(token); // never null, even when empty
    const ValueOwner value(
        secret_value_new(tokenText.c_str(), static_cast<gssize>(tokenText.size()), "text/plain"),
        secret_value_unref);
    GError* error = nullptr;
    // Storing replaces the item with the same attributes, so an account keeps one item.
    secret_password_store_binary_sync(&tokenSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      value.get(), nullptr, &error, "service", service_.c_str(),
                                      "account", accountText.c_str(), nullptr);
    if (error != nullptr) {
        throwKeychainError(error);
    }
}

void KeychainStore::deleteToken(std::string_view account) const {
    const std::string accountText(account);
    GError* error = nullptr;
    secret_password_clear_sync(&tokenSchema(), nullptr, &error, "service", service_.c_str(),
                               "account", accountText.c_str(), nullptr);
    if (error != nullptr) {
        throwKeychainError(error);
    }
}

} // namespace ostrel
