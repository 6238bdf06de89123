#include "desktop/DesktopEntry.h"

int main(int argc, char* argv[]) {
    return tessik::DesktopEntry::main(argc, argv);
}
