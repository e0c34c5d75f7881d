#include "Platform/ExceptionCatcher.h"

#include "Platform/ProcessInfo.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace murmelo {

namespace {

QString demangledName(const std::type_info &type)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status == 0 && name)
        return QString::fromUtf8(name.get());
    return QString::fromUtf8(type.name());
}

PlatformExceptionError errorFor(const std::exception &exception)
{
    const char *what = exception.what();
    const QString reason = what ? QString::fromUtf8(what) : QString();

    PlatformExceptionError error;
    error.domain = PlatformExceptionError::errorDomain();
    error.code = 0;
    error.localizedDescription = reason.isEmpty() ? QStringLiteral("Objective-C exception") : reason;
    error.exceptionName = demangledName(typeid(exception));
    error.exceptionReason = reason;
    return error;
}

} // namespace

QString PlatformExceptionError::errorDomain()
{
    return QString::fromLatin1(BundleInfo::identifier) + QStringLiteral(".NSException");
}

tl::expected<void, PlatformExceptionError> ExceptionCatcher::tryCall(const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &exception) {
        return tl::unexpected(errorFor(exception));
    }
    return {};
}

} // namespace murmelo
