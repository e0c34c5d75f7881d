#pragma once

#include "Support/EnumStrings.h"

#include <QNetworkReply>
#include <QString>

namespace murmelo {

// The URL error vocabulary that transport failures share, whichever transport ran.
enum class UrlErrorCode {
    unknown,
    cancelled,
    badURL,
    timedOut,
    cannotFindHost,
    cannotConnectToHost,
    networkConnectionLost,
    notConnectedToInternet,
    badServerResponse,
    secureConnectionFailed,
    serverCertificateUntrusted,
    serverCertificateHasBadDate,
    clientCertificateRejected,
    requestBodyStreamExhausted,
};

template <> struct EnumStrings<UrlErrorCode> {
    static constexpr std::array entries {
        EnumEntry {UrlErrorCode::unknown, "unknown"},
        EnumEntry {UrlErrorCode::cancelled, "cancelled"},
        EnumEntry {UrlErrorCode::badURL, "badURL"},
        EnumEntry {UrlErrorCode::timedOut, "timedOut"},
        EnumEntry {UrlErrorCode::cannotFindHost, "cannotFindHost"},
        EnumEntry {UrlErrorCode::cannotConnectToHost, "cannotConnectToHost"},
        EnumEntry {UrlErrorCode::networkConnectionLost, "networkConnectionLost"},
        EnumEntry {UrlErrorCode::notConnectedToInternet, "notConnectedToInternet"},
        EnumEntry {UrlErrorCode::badServerResponse, "badServerResponse"},
        EnumEntry {UrlErrorCode::secureConnectionFailed, "secureConnectionFailed"},
        EnumEntry {UrlErrorCode::serverCertificateUntrusted, "serverCertificateUntrusted"},
        EnumEntry {UrlErrorCode::serverCertificateHasBadDate, "serverCertificateHasBadDate"},
        EnumEntry {UrlErrorCode::clientCertificateRejected, "clientCertificateRejected"},
        EnumEntry {UrlErrorCode::requestBodyStreamExhausted, "requestBodyStreamExhausted"},
    };
};

// A transport failure with its URL error code and the sentence the user may see.
struct UrlError {
    UrlErrorCode code = UrlErrorCode::unknown;

    QString message() const;
    bool operator==(const UrlError &) const = default;

    // The one mapping from Qt's network errors. NoError and the HTTP-status errors
    // (which carry a response) are not transport failures and map to unknown.
    static UrlErrorCode fromNetworkError(QNetworkReply::NetworkError error);
};

} // namespace murmelo
