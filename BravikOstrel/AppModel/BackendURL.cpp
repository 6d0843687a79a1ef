/*
 * Turns a typed backend address into one canonical form, strips user info for links shown to
 * people, and builds a bug's web page address from it.
 */
#include "AppModel/BackendURL.h"

#include "Backend/BugID.h"
#include "Common/URLText.h"
#include "Common/Unicode.h"

#include <QUrl>

namespace ostrel::BackendURL {

// The input is trimmed and parsed strictly; a text with no scheme or no host gives nullopt.
std::optional<std::string> normalized(std::string_view typed) {
    QUrl url(QString::fromStdString(unicode::trimWhitespaceAndNewlines(typed)), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return std::nullopt;
    }
    if (url.path() == QStringLiteral("/")) {
        url.setPath(QString());
    }
    if (!url.isValid()) {
        return std::nullopt;
    }
    QString absolute = url.toString(QUrl::FullyEncoded);
    if (absolute.endsWith(QLatin1Char('/'))) {
        // Only one trailing slash goes, and only when what is left still parses.
        const QUrl shorter(absolute.chopped(1), QUrl::StrictMode);
        if (shorter.isValid()) {
            absolute = shorter.toString(QUrl::FullyEncoded);
        }
    }
    return absolute.toStdString();
}

// Input that does not parse, or has no user info, comes back unchanged and untrimmed.
std::string withoutUserInfo(std::string_view url) {
    const QString text = QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()));
    const QUrl parsed(text.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.userInfo().isEmpty()) {
        return std::string(url);
    }
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> linkBase(std::string_view typed) {
    const auto base = normalized(typed);
    if (!base) {
        return std::nullopt;
    }
    return withoutUserInfo(*base);
}

std::optional<std::string> bugWebURL(std::string_view typedBaseURL, std::string_view bugID) {
    const auto base = linkBase(typedBaseURL);
    if (!base) {
        return std::nullopt;
    }
    // The components v1, bugs, view and the normalized bug id follow the link base, which carries
    // no user info.
    return URLText::appendingPathComponents(*base,
                                            {"v1", "bugs", "view", BugID::normalized(bugID)});
}

} // namespace ostrel::BackendURL
