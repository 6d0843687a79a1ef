#pragma once

#include <QUrl>
#include <functional>
#include <string>

// Opening web pages in the desktop's browser, and folders in its file manager. Links that come
// from outside (the backend, the update feed) open only when they are http or https.
namespace ostrel::WebLinks {

// Opens the page when it is an absolute http or https URL; whether it did.
bool open(const std::string& url);

// Shows the local folder in the desktop's file manager.
void openFolder(const std::string& path);

// Tests: pages and folders (as file URLs) go to this function instead of the desktop; an empty
// function restores it.
void setOpener(std::function<void(const QUrl&)> opener);

} // namespace ostrel::WebLinks
