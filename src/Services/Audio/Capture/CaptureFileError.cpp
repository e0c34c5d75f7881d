#include "Services/Audio/Capture/CaptureFileError.h"

#include "Services/Audio/Capture/PlatformError.h"

namespace murmelo {

bool CaptureFileError::isCancellation() const
{
    const UnderlyingError *underlying = underlyingError();
    return underlying && platformError::isCancellation(*underlying);
}

QString CaptureFileError::localizedDescription() const
{
    if (const CaptureError *capture = captureError())
        return capture->errorDescription();
    return underlyingError()->localizedDescription;
}

} // namespace murmelo
