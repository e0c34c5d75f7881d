#include "Platform/ExceptionCatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace murmelo;

namespace {

class SilentFailure : public std::exception {
public:
    const char *what() const noexcept override { return ""; }
};

class NullReason : public std::exception {
public:
    const char *what() const noexcept override { return nullptr; }
};

struct NotAStandardException {
    int code;
};

TEST(ExceptionCatcherTest, ReturnsNormallyWhenTheBodyDoes)
{
    int calls = 0;
    EXPECT_TRUE(ExceptionCatcher::tryCall([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
}

TEST(ExceptionCatcherTest, TurnsAStandardExceptionIntoAnError)
{
    const auto result
        = ExceptionCatcher::tryCall([] { throw std::invalid_argument("input node has no format"); });
    ASSERT_FALSE(result);
    const PlatformExceptionError expected {
        .domain = QStringLiteral("app.murmelo.Murmelo.NSException"),
        .code = 0,
        .localizedDescription = QStringLiteral("input node has no format"),
        .exceptionName = QStringLiteral("std::invalid_argument"),
        .exceptionReason = QStringLiteral("input node has no format"),
        .exceptionCallStack = {},
    };
    EXPECT_EQ(result.error(), expected);
}

TEST(ExceptionCatcherTest, ExceptionWithoutAReasonGetsTheFallbackDescription)
{
    for (const auto &body : {std::function<void()>([] { throw SilentFailure(); }),
             std::function<void()>([] { throw NullReason(); })}) {
        const auto result = ExceptionCatcher::tryCall(body);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().localizedDescription, QStringLiteral("Objective-C exception"));
        EXPECT_EQ(result.error().exceptionReason, QString());
        EXPECT_TRUE(result.error().exceptionCallStack.isEmpty());
    }
}

TEST(ExceptionCatcherTest, NamesTheThrownTypeNotTheCaughtOne)
{
    const auto result = ExceptionCatcher::tryCall([] { throw SilentFailure(); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().exceptionName, QStringLiteral("(anonymous namespace)::SilentFailure"));
}

TEST(ExceptionCatcherTest, AnythingOutsideTheStandardFamilyTravelsOn)
{
    EXPECT_THROW(ExceptionCatcher::tryCall([] { throw NotAStandardException {7}; }), NotAStandardException);
    EXPECT_THROW(ExceptionCatcher::tryCall([] { throw 42; }), int);
    EXPECT_THROW(ExceptionCatcher::tryCall([] { throw std::string("text"); }), std::string);
}

TEST(ExceptionCatcherTest, BodyThatCatchesItsOwnExceptionSucceeds)
{
    EXPECT_TRUE(ExceptionCatcher::tryCall([] {
        try {
            throw std::runtime_error("handled inside");
        } catch (const std::runtime_error &) {
        }
    }));
}

TEST(ExceptionCatcherTest, ChangesMadeBeforeTheThrowStay)
{
    std::vector<int> state {1};
    const auto result = ExceptionCatcher::tryCall([&] {
        state.push_back(2);
        throw std::out_of_range("bus 0");
    });
    EXPECT_FALSE(result);
    EXPECT_EQ(state, (std::vector<int> {1, 2}));
}

} // namespace
