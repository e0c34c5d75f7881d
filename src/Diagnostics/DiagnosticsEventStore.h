#pragma once

#include "Diagnostics/DiagnosticsJSONValue.h"

#include <QDateTime>
#include <QString>

namespace murmelo {

// The diagnostics event log ("events.jsonl"). record() returns at once.
class DiagnosticsEventStore {
public:
    static DiagnosticsEventStore &shared();
    virtual ~DiagnosticsEventStore() = default;

    virtual void record(const QString &name, const DiagnosticsFields &fields,
                        const QDateTime &timestamp = QDateTime::currentDateTimeUtc()) = 0;
    virtual void flush() = 0;
};

} // namespace murmelo
