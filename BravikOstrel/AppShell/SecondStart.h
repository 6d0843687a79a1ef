#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>

namespace ostrel {

// What a start does when another instance holds the data folder: asks that instance to come
// forward and says "Bravik Ostrel is already running." on `out`; only when the instance does
// not answer within `limit` does it also show the text in a message box. The exit status (0).
int announceSecondStart(const std::filesystem::path& dataFolder, std::chrono::milliseconds limit,
                        std::ostream& out);

} // namespace ostrel
