#pragma once

#include <QStringList>

namespace murmelo {

struct SettingsState;

// Keys of settings the application no longer has. The load reports that they were
// still stored and removes them, so the report comes once per stored set.
namespace RetiredSettingsKeys {
QStringList keys();
void reportAndRemoveIfPresent(SettingsState &state);
} // namespace RetiredSettingsKeys

} // namespace murmelo
