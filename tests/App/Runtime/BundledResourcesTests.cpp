/*
 * Checks that missingInstructionFiles reports, in order, each expected instruction file that is
 * absent or is not a regular file.
 */
#include "Runtime/BundledResources.h"
#include "Support/TemporaryDirectory.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;

TEST(BundledResources, AnInstructionFileThatIsAbsentOrNotAFileIsMissing) {
    TemporaryDirectory folder;
    std::ofstream(folder / "COMPLETE.md") << "# Complete\n";
    std::filesystem::create_directory(folder / "REPRODUCE.md");

    EXPECT_EQ(missingInstructionFiles(folder.path()),
              (std::vector<std::string>{"INVESTIGATE.md", "REPRODUCE.md"}));
    // A folder that does not exist lacks every name in instructionFileNames.
    EXPECT_EQ(missingInstructionFiles(folder / "absent").size(), instructionFileNames.size());
}
