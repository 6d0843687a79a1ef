/*
 * Wraps one QSettings in INI format. Every read goes through `storedText`, which accepts only
 * values that come back as a string, and the number readers parse that text. Every write or
 * removal syncs at once, so the file follows each change.
 */
#include "Runtime/Preferences.h"

#include <cmath>

namespace ostrel {
namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace

Preferences::Preferences(const QString& iniPath) : settings_(iniPath, QSettings::IniFormat) {}

// This QSettings is made only to learn where the user-scope INI file for that organisation and
// application lives. Its file name then opens the settings that the Preferences keep.
std::shared_ptr<Preferences> Preferences::standard() {
    const QSettings located(QSettings::IniFormat, QSettings::UserScope, "BravikOstrel",
                            "BravikOstrel");
    return std::make_shared<Preferences>(located.fileName());
}

bool Preferences::contains(std::string_view key) const {
    return settings_.contains(keyText(key));
}

std::optional<QString> Preferences::storedText(std::string_view key) const {
    const QVariant value = settings_.value(keyText(key));
    // An INI file holds texts, or lists where a value has unquoted commas.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<std::string> Preferences::text(std::string_view key) const {
    if (const auto stored = storedText(key)) {
        return stored->toStdString();
    }
    return std::nullopt;
}

std::optional<std::int64_t> Preferences::integer(std::string_view key) const {
    if (const auto stored = storedText(key)) {
        bool ok = false;
        // Surrounding spaces are allowed, so " 30 " reads as 30. "30s", "1.5" or a value beyond
        // the 64-bit range reads as absent.
        const qlonglong value = stored->trimmed().toLongLong(&ok);
        if (ok) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<double> Preferences::number(std::string_view key) const {
    if (const auto stored = storedText(key)) {
        bool ok = false;
        const double value = stored->trimmed().toDouble(&ok);
        // A text that parses to infinity or NaN is rejected, so only finite values come back.
        if (ok && std::isfinite(value)) {
            return value;
        }
    }
    return std::nullopt;
}

void Preferences::setText(std::string_view key, std::string_view value) {
    write(key, QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
}

void Preferences::remove(std::string_view key) {
    settings_.remove(keyText(key));
    // A removal is synced at once, like a write.
    settings_.sync();
}

void Preferences::write(std::string_view key, const QVariant& value) {
    settings_.setValue(keyText(key), value);
    settings_.sync();
}

} // namespace ostrel
