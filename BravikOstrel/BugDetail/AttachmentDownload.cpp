#include "BugDetail/AttachmentDownload.h"

#include "Backend/BackendError.h"
#include "Backend/HTTPTransport.h"
#include "Common/URLText.h"

#include <QSaveFile>
#include <stdexcept>

namespace ostrel {
namespace {

[[noreturn]] void failToWrite(const QSaveFile& file) {
    throw std::runtime_error("Unable to write " + file.fileName().toStdString() + ": " +
                             file.errorString().toStdString());
}

} // namespace

void downloadToFile(const std::string& url, const std::string& destination,
                    const HTTPSession& session, const std::atomic<bool>* cancelled) {
    if (!URLText::isWebURL(url)) {
        throw BackendError::invalidURL();
    }
    // Unwritten, the temporary is discarded when this goes out of scope.
    QSaveFile file(QString::fromStdString(destination));
    if (!file.open(QIODevice::WriteOnly)) {
        failToWrite(file);
    }
    HTTPRequest request{"GET", url, {}, std::nullopt};
    // The file goes to disk as it comes, unbounded; only an error's body is kept in memory.
    request.timeLimit = HTTPRequest::fileTransferTimeLimit;
    const HTTPResponse response =
        sendHTTPRequest(request, session, cancelled, [&file](std::string_view piece) {
            if (file.write(piece.data(), static_cast<qint64>(piece.size())) !=
                static_cast<qint64>(piece.size())) {
                failToWrite(file);
            }
        });
    if (response.status < 200 || response.status > 299) {
        throw BackendError::server(response.status, {});
    }
    if (!file.commit()) {
        failToWrite(file);
    }
}

} // namespace ostrel
