// Installs a package the way msiexec /i ... /qn does, with the property string handed over as it
// is, so that a test can give values msiexec's own command line would have to quote:
//   msi_install.exe PACKAGE LOG "NAME=VALUE ..."
// Writes a verbose log and exits with Windows Installer's result.
#include <windows.h>
// After windows.h, whose types it uses.
#include <msi.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
  // Everything msiexec /l*v writes, the property dump included.
  const DWORD everything = INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR |
                           INSTALLLOGMODE_WARNING | INSTALLLOGMODE_USER | INSTALLLOGMODE_INFO |
                           INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA |
                           INSTALLLOGMODE_COMMONDATA | INSTALLLOGMODE_PROPERTYDUMP |
                           INSTALLLOGMODE_VERBOSE;
  MsiEnableLogA(everything, argv[2], 0);
  return static_cast<int>(MsiInstallProductA(argv[1], argv[3]));
}
