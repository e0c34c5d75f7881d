#include "Platform/linux/X11PermissionHelper.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace murmelo {

namespace {

struct DisplayCloser {
    void operator()(Display *display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle openDisplay(const std::optional<QString> &name)
{
    if (!name)
        return nullptr;
    return DisplayHandle(XOpenDisplay(name->toLocal8Bit().constData()));
}

bool hasXInput21(Display *display)
{
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
        return false;
    int major = 2, minor = 1;
    return XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1));
}

bool hasXTest(Display *display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor);
}

// Sound settings a desktop may have installed, first found wins.
struct SettingsProgram {
    const char *program;
    QStringList arguments;
};

} // namespace

X11PermissionHelper::X11PermissionHelper(
    std::optional<QString> display, std::shared_ptr<MicrophoneAccess> microphone)
    : m_display(std::move(display))
    , m_microphone(std::move(microphone))
{
}

std::optional<QString> X11PermissionHelper::sessionDisplay(const QProcessEnvironment &environment)
{
    const QString display = environment.value(QStringLiteral("DISPLAY"));
    if (display.isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
        return std::nullopt;
    return display;
}

std::shared_ptr<PermissionHelper> PermissionHelper::system()
{
    static const std::shared_ptr<PermissionHelper> helper = std::make_shared<X11PermissionHelper>(
        X11PermissionHelper::sessionDisplay(QProcessEnvironment::systemEnvironment()),
        MicrophoneAccess::system());
    return helper;
}

bool X11PermissionHelper::hasInputExtensions()
{
    const DisplayHandle display = openDisplay(m_display);
    return display && hasXTest(display.get()) && hasXInput21(display.get());
}

bool X11PermissionHelper::isAccessibilityTrusted()
{
    return hasInputExtensions();
}

bool X11PermissionHelper::hasPostEventAccess()
{
    return hasInputExtensions();
}

bool X11PermissionHelper::isMicrophoneAuthorized()
{
    return m_microphone && m_microphone->isAuthorized();
}

bool X11PermissionHelper::hasScreenRecordingPermission()
{
    return openDisplay(m_display) != nullptr;
}

bool X11PermissionHelper::openPrivacySettings(PrivacyPane pane)
{
    if (pane != PrivacyPane::microphone)
        return false;
    static const SettingsProgram programs[] = {
        {"gnome-control-center", {QStringLiteral("sound")}},
        {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
        {"pavucontrol-qt", {}},
        {"pavucontrol", {}},
    };
    for (const SettingsProgram &candidate : programs) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
        if (!path.isEmpty())
            return QProcess::startDetached(path, candidate.arguments);
    }
    return false;
}

} // namespace murmelo
