#include "Agent/OutputHandoff.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace ostrel;

using Chunks = std::vector<std::string>;

// What waits comes out together, in order, up to the limit; a larger chunk comes alone.
TEST(OutputHandoff, ChunksComeOutInOrderUpToTheLimitThenTheEndWithItsStatus) {
    OutputHandoff handoff(1024);
    handoff.push(std::string(5000, 'b')); // larger than the bound, taken alone
    EXPECT_EQ(handoff.pop(100), Chunks{std::string(5000, 'b')});
    handoff.push(std::string(200, 'b'));
    handoff.push("a");
    EXPECT_EQ(handoff.pop(100), Chunks{std::string(200, 'b')}); // larger than the limit
    handoff.push("cd");
    handoff.push("e");
    handoff.finish(7);
    EXPECT_EQ(handoff.pop(3), (Chunks{"a", "cd"}));
    EXPECT_EQ(handoff.pop(3), Chunks{"e"});
    EXPECT_EQ(handoff.pop(3), Chunks{});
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
    Chunks received;
    for (auto chunks = handoff.pop(16); !chunks.empty(); chunks = handoff.pop(16)) {
        received.insert(received.end(), chunks.begin(), chunks.end());
    }
    producer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        EXPECT_EQ(received[static_cast<std::size_t>(index)], std::to_string(index));
    }
}
