#include "Base/Os/OsQuit.h"
#include "Client/Main/MainCli.h"

int main() {
    // Ctrl-C and SIGTERM reach the program as its quit event.
    OsQuitSignalInstall();
    return MainRun();
}
