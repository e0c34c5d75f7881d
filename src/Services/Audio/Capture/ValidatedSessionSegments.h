#pragma once

#include "Services/Audio/Capture/SessionArchiveIssues.h"

#include <QStringList>

namespace murmelo {

struct ValidatedSessionSegments {
    QStringList usableSegments; // in input order
    SessionArchiveIssues issues;
};

} // namespace murmelo
