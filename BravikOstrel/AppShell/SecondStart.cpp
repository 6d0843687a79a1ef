/*
 * Handles a start that finds another instance running. It prints the notice, then asks the
 * instance behind the data folder to come forward, and shows a message box only when no answer
 * comes within the limit.
 */
#include "AppShell/SecondStart.h"

#include "Runtime/Dialogs.h"
#include "Runtime/InstanceActivation.h"
#include "Runtime/Logging.h"

namespace ostrel {
namespace {

constexpr const char* alreadyRunning = "Bravik Ostrel is already running.";

} // namespace

int announceSecondStart(const std::filesystem::path& dataFolder, std::chrono::milliseconds limit,
                        std::ostream& out) {
    out << alreadyRunning << std::endl;
    if (!InstanceActivation::request(dataFolder, limit)) {
        Log::app().warn("The running instance did not answer within {} ms", limit.count());
        Dialogs::ask(nullptr, QMessageBox::Information, QStringLiteral("Bravik Ostrel"),
                     QString::fromUtf8(alreadyRunning), {QStringLiteral("OK")});
    }
    return 0;
}

} // namespace ostrel
