#pragma once

#include <QString>
#include <QVariant>

namespace murmelo {

// Starts watching the field a text was pasted into, so corrections the user makes
// afterwards can be learned: in this process when the focused field is known,
// otherwise through the accessibility helper by process.
class CorrectionWatchStarter {
public:
    virtual ~CorrectionWatchStarter() = default;
    // `target` is the accessible element captured when the recording stopped.
    virtual void startSession(const QString &insertedText, const QVariant &target) = 0;
    virtual void requestCorrectionWatch(const QString &insertedText, qint32 targetProcessIdentifier) = 0;
};

} // namespace murmelo
