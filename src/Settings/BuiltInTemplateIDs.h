#pragma once

#include <QUuid>

namespace murmelo {

// The fixed identifiers of the built-in rewrite templates, and the identifier that
// stands for the legacy custom prompt. Stored rules and overrides refer to them, so
// they never change.
namespace BuiltInTemplateIDs {
QUuid cleanup();
QUuid email();
QUuid chat();
QUuid notes();
QUuid translate();
QUuid custom();
} // namespace BuiltInTemplateIDs

} // namespace murmelo
