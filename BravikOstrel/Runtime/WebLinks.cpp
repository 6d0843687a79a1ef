#include "Runtime/WebLinks.h"

#include "Common/URLText.h"
#include "Runtime/Logging.h"

#include <QDesktopServices>

namespace ostrel::WebLinks {
namespace {

std::function<void(const QUrl&)>& opener() {
    static std::function<void(const QUrl&)> shared;
    return shared;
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
    if (opener()) {
        opener()(page);
        return true;
    }
    return QDesktopServices::openUrl(page);
}

void openFolder(const std::string& path) {
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(path));
    if (opener()) {
        opener()(folder);
        return;
    }
    QDesktopServices::openUrl(folder);
}

void setOpener(std::function<void(const QUrl&)> opener) {
    WebLinks::opener() = std::move(opener);
}

} // namespace ostrel::WebLinks
