#include "Base/Os/OsCred.h"
#include "Base/Os/OsQuit.h"
#include "Client/Main/MainCli.h"

int main() {
    // Before any thread starts: it may set the environment.
    OsCredNoBusAutostart();
    // Ctrl-C and SIGTERM reach the program as its quit event.
    OsQuitSignalInstall();
    return MainRun();
}
