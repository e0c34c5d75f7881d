#include "Support/ObservableValue.h"

#include <QString>

#include <gtest/gtest.h>

#include <vector>

using namespace murmelo;

namespace {

TEST(ObservableValueTest, SubscriberGetsCurrentValueThenChanges)
{
    ObservableValue<int> value(3);
    std::vector<int> seen;
    auto subscription = value.subscribe([&seen](const int &v) { seen.push_back(v); });
    value.set(4);
    value.set(4);
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 4}));
}

TEST(ObservableValueTest, SuppressedRepeatsAndEndedSubscriptions)
{
    ObservableValue<QString> value(QStringLiteral("a"), ObservableValue<QString>::Repeats::suppress);
    std::vector<QString> seen;
    auto subscription = value.subscribe([&seen](const QString &v) { seen.push_back(v); });
    value.set(QStringLiteral("a"));
    value.set(QStringLiteral("b"));
    subscription.reset();
    value.set(QStringLiteral("c"));
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(value.value(), QStringLiteral("c"));
}

TEST(ObservableValueTest, SubscriptionMayOutliveValueAndUnsubscribeDuringNotify)
{
    ObservableValue<int>::Subscription outliving;
    {
        ObservableValue<int> value(1);
        outliving = value.subscribe([](const int &) {});
    }
    outliving.reset(); // no crash

    ObservableValue<int> value(0);
    ObservableValue<int>::Subscription second;
    int secondCalls = 0;
    auto first = value.subscribe([&second](const int &v) {
        if (v == 1)
            second.reset();
    });
    second = value.subscribe([&secondCalls](const int &) { ++secondCalls; });
    value.set(1);
    EXPECT_EQ(secondCalls, 1); // only the initial delivery
}

} // namespace
