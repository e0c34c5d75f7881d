#include "Diagnostics/DiagnosticsTrace.h"

#include <QUuid>

namespace murmelo {

const QString &DiagnosticsTrace::launchTraceID()
{
    // Never destroyed: log writers may still read it while the process exits.
    static const QString *const identifier
        = new QString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return *identifier;
}

} // namespace murmelo
