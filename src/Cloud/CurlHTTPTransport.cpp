#include "Cloud/CurlHTTPTransport.h"

#include "Cloud/SharedCurlHTTPTransport.h"

namespace murmelo {

QCoro::Task<BackendHttpOutcome> CurlHTTPTransport::load(BackendHttpRequest request)
{
    return SharedCurlHTTPTransport::load(std::move(request));
}

} // namespace murmelo
