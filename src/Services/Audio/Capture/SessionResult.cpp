#include "Services/Audio/Capture/SessionResult.h"

#include "Services/Audio/Capture/SessionManifest.h"

namespace murmelo {

QStringList SessionResult::segmentURLs() const
{
    SessionManifest view;
    view.segments = segments;
    return view.segmentFileURLs(sessionDirectory);
}

} // namespace murmelo
