/*
 * Checks the single-instance lock on a data folder. A second lock reports the folder held
 * elsewhere while the first lives, and the lock file is created owner-only. A folder that doesn't
 * exist yields an unavailable outcome whose error names the lock file.
 */
#include "Runtime/InstanceLock.h"
#include "Support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

TEST(InstanceLock, OnlyOneHolderAtATimeAndTheLockGoesWithIt) {
    TemporaryDirectory data;
    auto first = std::make_unique<InstanceLock>(data.path());
    EXPECT_EQ(first->outcome(), InstanceLock::Outcome::acquired);
    EXPECT_EQ(InstanceLock(data.path()).outcome(), InstanceLock::Outcome::heldElsewhere);

    struct stat status {};
    ASSERT_EQ(::stat((data / InstanceLock::fileName).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Destroying the first holder must free the folder, so a new lock succeeds.
    first.reset();
    EXPECT_EQ(InstanceLock(data.path()).outcome(), InstanceLock::Outcome::acquired);
}

TEST(InstanceLock, AFolderThatCannotHoldTheLockSaysWhy) {
    TemporaryDirectory data;
    const InstanceLock lock(data / "missing");
    EXPECT_EQ(lock.outcome(), InstanceLock::Outcome::unavailable);
    EXPECT_NE(lock.error().find("BravikOstrel.lock"), std::string::npos) << lock.error();
}
