#include "App/MurmeloMain.h"

int main(int argc, char **argv)
{
    return murmelo::MurmeloMain::main(argc, argv);
}
