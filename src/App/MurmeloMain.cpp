#include "App/MurmeloMain.h"

#include "App/MurmeloApp.h"
#include "Diagnostics/CrashMarker.h"

namespace murmelo {

int MurmeloMain::main(int argc, char **argv)
{
    CrashMarker::markLaunchStarted();
    return MurmeloApp::exec(argc, argv);
}

} // namespace murmelo
