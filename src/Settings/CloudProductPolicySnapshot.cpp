#include "Settings/CloudProductPolicySnapshot.h"

namespace murmelo {

TranscriptionBackendSelection resolvedTranscriptionBackend(
    TranscriptionBackendSelection current, const CloudProductPolicySnapshot &snapshot)
{
    const auto &visible = snapshot.visibleTranscriptionBackends;
    if (visible.isEmpty())
        return snapshot.defaultTranscriptionBackend;
    if (visible.contains(current))
        return current;
    for (const TranscriptionBackendSelection backend : visible) {
        if (isCloud(backend) == isCloud(current))
            return backend;
    }
    return visible.first();
}

} // namespace murmelo
