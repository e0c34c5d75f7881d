#include "App/MurmeloMain.h"

#include <QApplication>

namespace murmelo {

int MurmeloMain::main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return 0;
}

} // namespace murmelo
