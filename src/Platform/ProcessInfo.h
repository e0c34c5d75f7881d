#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace murmelo {

// Facts about this program and this process.
namespace BundleInfo {
// The application's reverse-domain identifier: names its log subsystem, its
// settings domain, its single-instance socket and its desktop entry.
inline constexpr char identifier[] = "app.murmelo.Murmelo";
// The identifier of the store build, which has its own settings domain.
inline constexpr char storeIdentifier[] = "app.murmelo.MurmeloAppStore";
inline constexpr char displayName[] = "Murmelo";
inline constexpr char version[] = MURMELO_VERSION;
} // namespace BundleInfo

// The live process: the arguments exactly as passed (program path first), the
// environment and the identifiers. Read once and passed on, so that code taking a
// ProcessSnapshot can be tested with any values.
struct ProcessSnapshot {
    QStringList arguments;
    QProcessEnvironment environment;
    qint64 processIdentifier = 0;

    static ProcessSnapshot current(int argc, char **argv);
    static ProcessSnapshot current();
};

} // namespace murmelo
