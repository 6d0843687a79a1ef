#include "Agent/OutputHandoff.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel;

TEST(OutputHandoff, ChunksComeOutInOrderThenTheEndWithItsStatus) {
    OutputHandoff handoff(1024);
    handoff.push(std::string(5000, 'b')); // larger than the bound, taken alone
    EXPECT_EQ(handoff.pop(), std::string(5000, 'b'));
    handoff.push("a");
    handoff.push("c");
    handoff.finish(7);
    EXPECT_EQ(handoff.pop(), "a");
    EXPECT_EQ(handoff.pop(), "c");
    EXPECT_EQ(handoff.pop(), std::nullopt);
    EXPECT_EQ(handoff.waitStatus(), 7);
}

// A producer far ahead of its consumer waits at the bound instead of losing anything.
TEST(OutputHandoff, AProducerAheadOfItsConsumerLosesAndReordersNothing) {
    OutputHandoff handoff(8);
    constexpr int count = 20000;
    std::thread producer([&] {
        for (int index = 0; index < count; ++index) {
            handoff.push(std::to_string(index));
        }
        handoff.finish(0);
    });
    std::vector<std::string> received;
    while (auto chunk = handoff.pop()) {
        received.push_back(std::move(*chunk));
    }
    producer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        EXPECT_EQ(received[static_cast<std::size_t>(index)], std::to_string(index));
    }
}
