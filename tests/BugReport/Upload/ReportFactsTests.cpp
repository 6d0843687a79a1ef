/*
 * Checks that linuxVersionText keeps the first three numbers of a kernel release and drops
 * suffixes. Missing parts are filled with 0, so even an empty release gives Linux 0.0.0.
 */
#include "Upload/ReportFacts.h"

#include <gtest/gtest.h>

using namespace bravik;

TEST(ReportFacts, TheKernelsThreeVersionNumbers) {
    const struct {
        const char* release;
        const char* text;
    } cases[] = {
        {"6.1.0-18-amd64", "Linux 6.1.0"},
        {"5.15.153.1-microsoft-standard-WSL2", "Linux 5.15.153"},
        {"6.8", "Linux 6.8.0"},
        {"6.8-rc1", "Linux 6.8.0"},
        {"4", "Linux 4.0.0"},
        {"", "Linux 0.0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linuxVersionText(c.release), c.text) << c.release;
    }
}
