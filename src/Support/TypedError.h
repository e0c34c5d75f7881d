#pragma once

#include <QString>
#include <tl/expected.hpp>

namespace murmelo {

// The error value every fallible operation returns: which case it is, the sentence
// the user may see (ending in its code in parentheses where the user sees one) and
// technical details for the log. Details never hold transcript text or secrets.
template <typename Case>
struct TypedError {
    Case kind{};
    QString message;
    QString details;

    bool operator==(const TypedError &) const = default;
};

template <typename T, typename Case>
using Result = tl::expected<T, TypedError<Case>>;

template <typename Case>
tl::unexpected<TypedError<Case>> fail(Case kind, QString message, QString details = {})
{
    return tl::unexpected(TypedError<Case>{kind, std::move(message), std::move(details)});
}

} // namespace murmelo
