#include "App/MurmeloApp.h"

#include <QApplication>

namespace murmelo {

int MurmeloApp::exec(int argc, char **argv)
{
    QApplication app(argc, argv);
    return app.exec();
}

} // namespace murmelo
