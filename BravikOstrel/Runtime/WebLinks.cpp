/*
 * Checks links from outside before handing them to the desktop. A web link must pass URLText's
 * check and parse in strict mode. A mail link is rebuilt from its decoded path alone, so any query
 * fields are dropped. Every opening goes through show, which uses the test opener when one is set
 * and the desktop otherwise.
 */
#include "Runtime/WebLinks.h"

#include "Common/URLText.h"
#include "Runtime/Logging.h"

#include <QDesktopServices>
#include <algorithm>

namespace ostrel::WebLinks {
namespace {

// A function-local static, so it exists before any first call; an empty function means the desktop
// opens links.
std::function<void(const QUrl&)>& opener() {
    static std::function<void(const QUrl&)> shared;
    return shared;
}

bool show(const QUrl& url) {
    if (opener()) {
        opener()(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

// One or more plain addresses: nothing that a mail program could read as more fields.
bool isPlainAddress(const QString& address) {
    return address.contains(QChar('@')) &&
           std::none_of(address.begin(), address.end(), [](QChar c) {
               return c.isSpace() || c.category() == QChar::Other_Control ||
                      QStringLiteral("?&#%<>\\\"").contains(c);
           });
}

} // namespace

bool open(const std::string& url) {
    if (!URLText::isWebURL(url)) {
        Log::ui().warn("Not opening a link that is not http or https.");
        return false;
    }
    const QUrl page(QString::fromStdString(url), QUrl::StrictMode);
    if (!page.isValid()) {
        return false;
    }
    return show(page);
}

bool openMail(const std::string& link) {
    const QUrl given(QString::fromStdString(link), QUrl::StrictMode);
    // The fully decoded path, so a percent-escaped ? or & is caught by the plain-address check
    // instead of passing through encoded.
    const QString address = given.path(QUrl::FullyDecoded);
    if (!given.isValid() || given.scheme().compare(QStringLiteral("mailto"), Qt::CaseInsensitive) ||
        !isPlainAddress(address)) {
        Log::ui().warn("Not opening a mail link that is not a plain address.");
        return false;
    }
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    mail.setPath(address);
    return show(mail);
}

void openFolder(const std::string& path) {
    show(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void setOpener(std::function<void(const QUrl&)> opener) {
    WebLinks::opener() = std::move(opener);
}

} // namespace ostrel::WebLinks
