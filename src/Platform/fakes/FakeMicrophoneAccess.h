#pragma once

#include "Platform/MicrophoneAccess.h"

#include <atomic>

namespace murmelo {

// Microphone access as a test sets it: granted, denied, or undecided (the first
// request then answers with `answerToRequest`).
class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    enum class Status { authorized, denied, notDetermined };

    explicit FakeMicrophoneAccess(Status status = Status::authorized)
        : m_status(status)
    {
    }

    void setStatus(Status status) { m_status = status; }
    void setAnswerToRequest(bool granted) { m_answer = granted; }
    int requestCount() const { return m_requests.load(); }

    bool isAuthorized() override { return m_status.load() == Status::authorized; }
    AuthorizationStatus authorizationStatus() override
    {
        switch (m_status.load()) {
        case Status::authorized:
            return AuthorizationStatus::authorized;
        case Status::denied:
            return AuthorizationStatus::denied;
        case Status::notDetermined:
            return AuthorizationStatus::notDetermined;
        }
        return AuthorizationStatus::denied;
    }
    QCoro::Task<bool> requestAccess() override
    {
        ++m_requests;
        switch (m_status.load()) {
        case Status::authorized:
            co_return true;
        case Status::denied:
            co_return false;
        case Status::notDetermined:
            m_status = m_answer.load() ? Status::authorized : Status::denied;
            co_return m_answer.load();
        }
        co_return false;
    }

private:
    std::atomic<Status> m_status;
    std::atomic<bool> m_answer {true};
    std::atomic<int> m_requests {0};
};

} // namespace murmelo
