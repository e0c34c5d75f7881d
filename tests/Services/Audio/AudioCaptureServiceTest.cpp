#include "Services/Audio/AudioCaptureService.h"
#include "Platform/fakes/FakeMicrophoneAccess.h"
#include "Support/Async/OneShot.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace murmelo {
namespace {

// Keeps the question open until the test answers it.
class OpenQuestionAccess final : public MicrophoneAccess {
public:
    bool isAuthorized() override { return false; }
    AuthorizationStatus authorizationStatus() override { return AuthorizationStatus::notDetermined; }
    QCoro::Task<bool> requestAccess() override
    {
        ++asked;
        QCoro::Task<bool> waiting = answer.wait();
        co_return co_await std::move(waiting);
    }
    OneShot<bool> answer;
    int asked = 0;
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(AudioCaptureService, StartsFromThePermissionAndALevelOfZero)
{
    using S = FakeMicrophoneAccess::Status;
    EXPECT_TRUE(
        AudioCaptureService(std::make_shared<FakeMicrophoneAccess>(S::authorized)).permissionGranted());
    AudioCaptureService undecided(std::make_shared<FakeMicrophoneAccess>(S::notDetermined));
    EXPECT_FALSE(undecided.permissionGranted());
    EXPECT_EQ(undecided.currentLevel(), 0.0);
}

TEST(AudioCaptureService, ADeniedRequestAnswersAtOnceWithoutAsking)
{
    auto access = std::make_shared<FakeMicrophoneAccess>(FakeMicrophoneAccess::Status::denied);
    AudioCaptureService service(access);
    std::optional<bool> answer;
    service.requestPermission([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, false);
    EXPECT_EQ(access->requestCount(), 0);
}

TEST(AudioCaptureService, AGrantedAnswerIsStoredBeforeTheCompletionRuns)
{
    auto access = std::make_shared<OpenQuestionAccess>();
    AudioCaptureService service(access);
    std::optional<bool> seenInCompletion;
    service.requestPermission([&](bool granted) {
        EXPECT_TRUE(granted);
        seenInCompletion = service.permissionGranted();
    });
    EXPECT_FALSE(seenInCompletion) << "nothing changes before the answer";
    access->answer.resolve(true);
    settle();
    EXPECT_EQ(seenInCompletion, true);
}

TEST(AudioCaptureService, TheCompletionRunsEvenWhenTheServiceIsGone)
{
    auto access = std::make_shared<OpenQuestionAccess>();
    auto service = std::make_unique<AudioCaptureService>(access);
    std::optional<bool> answer;
    service->requestPermission([&](bool granted) { answer = granted; });
    service.reset();
    access->answer.resolve(true);
    settle();
    EXPECT_EQ(answer, true);
}

} // namespace
} // namespace murmelo
