#pragma once

#include <QUrl>
#include <functional>
#include <string>

// Opening web pages in the desktop's browser, mails in its mail program and folders in its file
// manager. Links that come from outside (the backend, the update feed, the agent's terminal)
// open only when they are http or https, or a mail to a plain address.
namespace ostrel::WebLinks {

// Opens the page when it is an absolute http or https URL; whether it did.
bool open(const std::string& url);

// Opens a new mail to the address of a "mailto:" link, and to nothing else: the link's
// fields (a subject, a body, files to attach) are dropped. Whether it did.
bool openMail(const std::string& link);

// Shows the local folder in the desktop's file manager.
void openFolder(const std::string& path);

// Tests: pages, mails and folders (as file URLs) go to this function instead of the desktop;
// an empty function restores it.
void setOpener(std::function<void(const QUrl&)> opener);

} // namespace ostrel::WebLinks
