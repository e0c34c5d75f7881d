#include "Cloud/SharedBackendError.h"

#include "Support/Json.h"

namespace murmelo {

std::optional<SharedBackendFailurePayload> SharedBackendFailurePayload::decode(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    const auto message = json::string(*object, QStringLiteral("message"));
    if (!message)
        return std::nullopt;
    SharedBackendFailurePayload payload;
    payload.message = *message;
    // A present value of the wrong type makes the whole body unreadable, as a strict decoder would.
    const QJsonValue error = object->value(QStringLiteral("error"));
    if (!error.isUndefined() && !error.isNull()) {
        if (!error.isString())
            return std::nullopt;
        payload.error = error.toString();
    }
    const QJsonValue retry = object->value(QStringLiteral("retry_after_seconds"));
    if (!retry.isUndefined() && !retry.isNull()) {
        const auto seconds = json::integer(*object, QStringLiteral("retry_after_seconds"));
        if (!seconds)
            return std::nullopt;
        payload.retryAfterSeconds = *seconds;
    }
    return payload;
}

SharedBackendInvalidResponseError SharedBackendInvalidResponseError::invalidResponse()
{
    return {QStringLiteral("Murmelo got an invalid response from the backend.")};
}

SharedBackendInvalidResponseError SharedBackendInvalidResponseError::missingURL()
{
    return {QStringLiteral("Murmelo could not create the backend request URL.")};
}

QString describe(const SharedBackendError &error)
{
    return std::visit(
        [](const auto &value) -> QString {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, UrlError>)
                return value.message();
            else if constexpr (std::is_same_v<T, SharedBackendHTTPError>)
                return value.payload
                    ? value.payload->message
                    : QStringLiteral("The backend answered with status %1.").arg(value.statusCode);
            else
                return value.message;
        },
        error);
}

bool isCancellation(const SharedBackendError &error)
{
    const auto *url = std::get_if<UrlError>(&error);
    return url && url->code == UrlErrorCode::cancelled;
}

} // namespace murmelo
