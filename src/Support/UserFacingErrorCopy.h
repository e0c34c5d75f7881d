#pragma once

#include <QString>

namespace murmelo {

// The fixed sentences shown when a diagnostics export or a speech-model download
// fails. Each ends with one space and its code in parentheses; none is built from
// parts or translated at run time.
namespace UserFacingErrorCopy {

inline const QString diagnosticsExportFailed
    = QStringLiteral(u"Couldn\u2019t export diagnostics. Try again. (E-DIAG-001)");
inline const QString modelDownloadServerBusy
    = QStringLiteral(u"Download server is busy. Try again soon. (E-MODEL-104)");
inline const QString modelDownloadUnavailable
    = QStringLiteral(u"This download is unavailable. Try another option. (E-MODEL-104)");
inline const QString modelDownloadIncomplete
    = QStringLiteral(u"Download is incomplete. Remove it and download again. (E-MODEL-105)");
inline const QString modelDownloadServerUnreachable = QStringLiteral(
    u"Couldn\u2019t reach the download server. Check network or VPN and try again. (E-MODEL-106)");
inline const QString modelDownloadSecureConnectionFailed
    = QStringLiteral(u"Secure download failed. Check network or VPN and try again. (E-MODEL-106)");
inline const QString modelDownloadPaused
    = QStringLiteral(u"Download paused. Check network or VPN and try again. (E-MODEL-107)");
inline const QString modelDownloadFailed = QStringLiteral(u"Download failed. Try again. (E-MODEL-199)");

} // namespace UserFacingErrorCopy

} // namespace murmelo
