#pragma once

#include "Platform/fakes/FakeAudioInput.h"
#include "Services/Analytics/ErrorReporting/TrackedError.h"
#include "Services/Audio/AudioInputGraph.h"
#include "Support/LogCategory.h"

#include <QMutex>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

namespace murmelo::testing {

// Collects what the code under test logs and reports, from any thread.
class AudioRecorder {
public:
    void log(LogLevel level, const QString &message)
    {
        QMutexLocker lock(&m_mutex);
        m_logs.append(QStringLiteral("%1: %2").arg(enumToString(level), message));
    }
    void report(const TrackedError &error)
    {
        QMutexLocker lock(&m_mutex);
        m_reports.push_back(error);
    }
    QStringList logs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_logs;
    }
    QStringList logsStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : logs()) {
            if (line.startsWith(prefix))
                found.append(line);
        }
        return found;
    }
    std::vector<TrackedError> reports() const
    {
        QMutexLocker lock(&m_mutex);
        return m_reports;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_logs;
    std::vector<TrackedError> m_reports;
};

// A graph over a scripted input device.
struct GraphFixture {
    explicit GraphFixture(AudioFormat format = AudioFormat {48000, 2})
        : device(std::make_shared<FakeAudioInput>(format))
        , recorder(std::make_shared<AudioRecorder>())
    {
    }

    AudioInputGraph::Dependencies dependencies(Clock *clock = nullptr)
    {
        AudioInputGraph::Dependencies deps;
        auto device = this->device;
        deps.makeStream = [device](CaptureAudioBackend) { return device->makeStream(); };
        deps.inputDeviceName = [name = deviceName] { return name; };
        deps.clock = clock;
        auto recorder = this->recorder;
        deps.reportError = [recorder](const TrackedError &error, const char *) { recorder->report(error); };
        deps.log = [recorder](LogLevel level, const QString &message) { recorder->log(level, message); };
        return deps;
    }

    std::unique_ptr<AudioInputGraph> makeGraph(CaptureConfig config, Clock *clock = nullptr)
    {
        return std::make_unique<AudioInputGraph>(config, dependencies(clock));
    }

    std::shared_ptr<FakeAudioInput> device;
    std::shared_ptr<AudioRecorder> recorder;
    QString deviceName = QStringLiteral("mic-a");
};

inline CaptureConfig configFor(CaptureAudioBackend backend)
{
    return CaptureConfig::defaults().withCaptureBackend(backend);
}

// Spins the event loop until `predicate` holds or `timeoutMs` passes.
template <typename Predicate> bool eventually(Predicate predicate, int timeoutMs = 5000)
{
    return QTest::qWaitFor(predicate, timeoutMs);
}

} // namespace murmelo::testing
