/*
 * Checks a registry that holds one object per type: place() builds it, get() returns that same
 * object, and misuse ends the process.
 */
#include "shell/core/state_registry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::shell {
namespace {

struct Counter {
    int value = 0;
};
// Has no default constructor, so place() must pass its arguments on.
struct Named {
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string name;
};

TEST(StateRegistry, PlacedOnceFoundByTypeAlwaysTheSameObject) {
    StateRegistry states;
    states.place<Counter>();
    states.place<Named>("primary");
    states.get<Counter>().value = 3;
    EXPECT_EQ(states.get<Counter>().value, 3);
    EXPECT_EQ(&states.get<Counter>(), &states.get<Counter>());
    EXPECT_EQ(states.get<Named>().name, "primary");
    EXPECT_TRUE(states.has<Named>());
}

using StateRegistryDeathTest = ::testing::Test;

TEST(StateRegistryDeathTest, PlacingATypeTwiceEndsTheProcess) {
    StateRegistry states;
    states.place<Counter>();
    // The statement runs in a child process, and its error output must match the text; this
    // process carries on.
    EXPECT_DEATH(states.place<Counter>(), "state placed twice");
}

TEST(StateRegistryDeathTest, AskingForATypeNeverPlacedEndsTheProcess) {
    StateRegistry states;
    EXPECT_FALSE(states.has<Counter>());
    EXPECT_DEATH(states.get<Counter>(), "state never placed");
}

}  // namespace
}  // namespace qv::shell
