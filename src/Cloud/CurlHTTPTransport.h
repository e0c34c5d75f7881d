#pragma once

#include "Cloud/BackendHttpExchange.h"

#include <qcoro/qcorotask.h>

namespace murmelo {

// The application's entry to the shared curl transport: the account backend's
// request hook calls it directly.
class CurlHTTPTransport {
public:
    CurlHTTPTransport() = delete;

    // The body and response of SharedCurlHTTPTransport::load; its errors unchanged.
    static QCoro::Task<BackendHttpOutcome> load(BackendHttpRequest request);
};

} // namespace murmelo
