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
using AttributesOwner = std::unique_ptr<GHashTable, decltype(&g_hash_table_unref)>;

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServiceOwner = std::unique_ptr<SecretService, ObjectUnref>;

struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemListOwner = std::unique_ptr<GList, ItemListFree>;

// Whether the error says that the Secret Service cannot be reached. Without a bus address GIO
// autolaunches a bus through dbus-launch, whose failures come in the spawn domains; failing
// to connect to the bus comes in GIO's domain; the bus itself answers in GDBus's domain when
// the service is not running and cannot be started. A reachable service that refuses answers
// in libsecret's domain, or in GDBus's with other codes (an object that does not exist, such
// as a default keyring that was deleted).
bool meansNoService(const GError& error) {
    if (error.domain == G_SPAWN_ERROR || error.domain == G_SPAWN_EXIT_ERROR ||
        error.domain == G_IO_ERROR) {
        return true;
    }
    if (error.domain != G_DBUS_ERROR) {
        return false;
    }
    switch (error.code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_BAD_ADDRESS:
    case G_DBUS_ERROR_NO_NETWORK:
    case G_DBUS_ERROR_ACCESS_DENIED:
    case G_DBUS_ERROR_AUTH_FAILED:
    case G_DBUS_ERROR_LIMITS_EXCEEDED:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
        return true;
    default:
        // The bus could not start the service: its Spawn errors have consecutive codes.
        return error.code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED &&
               error.code <= G_DBUS_ERROR_SPAWN_NO_MEMORY;
    }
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
                        detail.empty() ? "Keyring error " + std::to_string(error->code) : detail);
}

ServiceOwner connectedService() {
    GError* error = nullptr;
    ServiceOwner service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    if (error != nullptr) {
        throwKeychainError(error);
    }
    return service;
}

// The items of the account, unlocked. An item that stays locked (the keyring is locked and
// its unlock prompt was dismissed or could not be shown) is an error: libsecret's simple
// calls would report it as no item at all.
ItemListOwner unlockedItems(SecretService* service, const std::string& storeService,
                            const std::string& account, SecretSearchFlags extraFlags) {
    const AttributesOwner attributes(secret_attributes_build(&tokenSchema(), "service",
                                                             storeService.c_str(), "account",
                                                             account.c_str(), nullptr),
                                     g_hash_table_unref);
    GError* error = nullptr;
    ItemListOwner items(secret_service_search_sync(
        service, &tokenSchema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | extraFlags),
        nullptr, &error));
    if (error != nullptr) {
        throwKeychainError(error);
    }
    for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
        if (secret_item_get_locked(SECRET_ITEM(entry->data))) {
            throwKeychainError(g_error_new_literal(SECRET_ERROR, SECRET_ERROR_IS_LOCKED,
                                                   "The keyring that holds the admin token is "
                                                   "locked."));
        }
    }
    return items;
}

} // namespace

KeychainError::KeychainError(Kind kind, std::string domain, int code, const std::string& message)
    : std::runtime_error(message), kind_(kind), domain_(std::move(domain)), code_(code) {}

std::optional<std::string> KeychainStore::token(std::string_view account) const {
    const ServiceOwner service = connectedService();
    const ItemListOwner items =
        unlockedItems(service.get(), service_, std::string(account), SECRET_SEARCH_LOAD_SECRETS);
    if (!items) {
        return std::nullopt;
    }
    const ValueOwner value(secret_item_get_secret(SECRET_ITEM(items->data)), secret_value_unref);
    if (!value) {
        throwKeychainError(g_error_new_literal(SECRET_ERROR, SECRET_ERROR_PROTOCOL,
                                               "The keyring gave no secret for the admin token."));
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    std::string text(bytes, length);
    if (!unicode::isValidUtf8(text)) {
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
    const ServiceOwner service = connectedService();
    const ItemListOwner items =
        unlockedItems(service.get(), service_, std::string(account), SECRET_SEARCH_NONE);
    for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
        GError* error = nullptr;
        secret_item_delete_sync(SECRET_ITEM(entry->data), nullptr, &error);
        if (error != nullptr) {
            throwKeychainError(error);
        }
    }
}

} // namespace ostrel
