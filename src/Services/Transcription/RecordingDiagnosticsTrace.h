#pragma once

#include "Diagnostics/DiagnosticsJSONValue.h"

#include <QMap>
#include <QString>

namespace murmelo {

// One dictation's timing checkpoints and descriptive values. Built in but switched
// off: the switch is a build constant, so no trace is ever opened.
struct RecordingDiagnosticsTrace {
    static constexpr bool isEnabled = false;

    QString id;
    double startTime = 0; // wall-clock seconds
    QMap<QString, double> marks;
    QMap<QString, DiagnosticsJSONValue> fields;
};

} // namespace murmelo
