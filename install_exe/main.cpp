// INSTALL.EXE, the DOS program: the installer's run on the file it was
// started from.  The DOS backend (platform/dos/) starts it, with the
// program's own full path as argv[0], and ends with the value returned
// here as ERRORLEVEL (installer/run_installer.h lists them).

#include "installer/run_installer.h"

int main(int, char** argv) { return run_installer(argv[0]); }
