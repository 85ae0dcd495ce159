/*
 * Exercises the result type as callers use it: a plain return makes a value, fail makes an error,
 * and either can be tested, read and passed on.
 */
#include <quorvane/result.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

qv::Result<int, std::string> half(int n) {
    if (n % 2 != 0) {
        return qv::fail("odd");
    }
    return n / 2;
}

TEST(Result, CarriesValueOrError) {
    const auto good = half(8);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 4);

    const auto bad = half(3);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "odd");
}

TEST(Result, TellsSameTypedValueFromError) {
    const qv::Result<std::string, std::string> value = std::string("id");
    // With both types std::string, the type of the content cannot tell the two apart; going
    // through fail is what marks this one as an error.
    const qv::Result<std::string, std::string> error = qv::fail(std::string("Vault is locked."));
    EXPECT_TRUE(value.ok());
    EXPECT_EQ(*value, "id");
    EXPECT_FALSE(error.ok());
    EXPECT_EQ(error.error(), "Vault is locked.");
}

TEST(Result, MovesOnlyValuesAndPassesErrorsOn) {
    qv::Result<std::unique_ptr<int>, std::string> owned = std::make_unique<int>(7);
    const std::unique_ptr<int> taken = std::move(owned).value();
    EXPECT_EQ(*taken, 7);

    const auto bad = half(1);
    // failure() hands on the error without the int, so a result with another value type can be
    // built from it.
    const qv::Result<void, std::string> passed = bad.failure();
    EXPECT_FALSE(passed.ok());
    EXPECT_EQ(passed.error(), "odd");
    using Done = qv::Result<void, std::string>;
    EXPECT_TRUE(Done().ok());
}

}  // namespace
