#!/bin/sh
# Adds to the package what wixl cannot write: the file version, the settings' write-once rule,
# the recovery actions, the late removal of an old version and the removal of the settings key.
#   finish-msi.sh PACKAGE VERSION
set -eu
package=$1
version=$2

query() {
  msibuild "$package" -q "$1"
}

# Every public property, so that an elevated or managed install (UAC, GPO, SCCM) passes them to
# the server side; wixl's own list names those of the upgrade.
query "UPDATE Property SET Value = 'PASSWORD;ALLOWEDHOSTS;PORT;METRICSPORT;LISTENADDRESS;MUNINTLS;\
METRICSTLS;TLSCERTIFICATE;TLSPRIVATEKEY;TLSCACERTIFICATE;PATH;LOGLEVEL;IDLETIMEOUT;MAXCONNECTIONS;\
MUNINPORT;REQUESTTLS;SERVICEACCOUNT;FIREWALL;SETTINGSFOUND;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED'
       WHERE Property = 'SecureCustomProperties'"

query "UPDATE File SET Version = '$version', Language = '1033' WHERE File = 'BrindvelExe'"

# Each setting is written once, by a new install: only where no settings are found (an install
# over settings, or an upgrade, writes none) and never overwritten (a repair keeps them), and
# permanent, so that removing the old version during an upgrade leaves them; the removal of the
# product deletes the whole key (below). Attributes 404 = registry key path (4) + permanent (16)
# + never overwrite (128) + 64-bit (256). The optional ones (all but the first four) are written
# only when their property is given. A text is written with the prefix #% (REG_EXPAND_SZ), which
# wixl cannot write: without it a value that begins with # would be stored as a number.
for setting in Port Password:text AllowedHosts:text Path:text MetricsPort MuninPort IdleTimeout \
               MaxConnections ListenAddress:text LogLevel:text MuninTls:text MetricsTls:text \
               RequestTls:text TlsCertificate:text TlsPrivateKey:text TlsCaCertificate:text; do
  name=${setting%:text}
  property=$(echo "$name" | tr '[:lower:]' '[:upper:]')
  case $name in
    Port | Password | AllowedHosts | Path) condition="NOT SETTINGSFOUND" ;;
    *) condition="$property AND NOT SETTINGSFOUND" ;;
  esac
  query "UPDATE Component SET Attributes = 404, Condition = '$condition'
         WHERE Component = 'Setting$name'"
  if [ "$setting" != "$name" ]; then
    query "UPDATE Registry SET Value = '#%[$property]' WHERE Component_ = 'Setting$name'"
  fi
done

# The removal takes the whole product key (Name "-"), values written by hand included.
query "INSERT INTO Registry (Registry, Root, \`Key\`, Name, Component_)
       VALUES ('RemoveProductKey', 2, 'Software\\Brindvel', '-', 'Agent')"

# Recovery: restarted a minute after the first and second failure, then left alone, the count
# reset after a day without one; SERVICE_CONFIG_FAILURE_ACTIONS_FLAG (4) set to 1 so that a stop
# the service reports as failed counts too. Applied at install (1) and reinstall (4).
query "CREATE TABLE MsiServiceConfig (MsiServiceConfig CHAR(72) NOT NULL, Name CHAR(255) NOT NULL,
       Event INT NOT NULL, ConfigType LONG NOT NULL, Argument CHAR(255),
       Component_ CHAR(72) NOT NULL PRIMARY KEY MsiServiceConfig)"
query "CREATE TABLE MsiServiceConfigFailureActions (MsiServiceConfigFailureActions CHAR(72) NOT NULL,
       Name CHAR(255) NOT NULL, Event INT NOT NULL, ResetPeriod LONG, RebootMessage CHAR(255),
       Command CHAR(255), Actions CHAR(255), DelayActions CHAR(255),
       Component_ CHAR(72) NOT NULL PRIMARY KEY MsiServiceConfigFailureActions)"
query "INSERT INTO MsiServiceConfig (MsiServiceConfig, Name, Event, ConfigType, Argument, Component_)
       VALUES ('BrindvelFailureFlag', 'Brindvel', 5, 4, '1', 'Agent')"
query "INSERT INTO MsiServiceConfigFailureActions (MsiServiceConfigFailureActions, Name, Event,
       ResetPeriod, Actions, DelayActions, Component_)
       VALUES ('BrindvelRecovery', 'Brindvel', 5, 86400, '1[~]1[~]0', '60000[~]60000[~]0', 'Agent')"
# Between InstallServices (5800) and StartServices (5900); Windows Installer 5.0 and later.
query "INSERT INTO InstallExecuteSequence (Action, Condition, Sequence)
       VALUES ('MsiConfigureServices', 'VersionNT >= 600', 5850)"

# The undo actions run in the rollback script (wixl writes them as immediate actions):
# 1 DLL + 64 continue on error + 256|1024 rollback + 2048 as the system.
for undo in UndoFirewallRule UndoPerformanceMonitorUsers; do
  query "UPDATE CustomAction SET Type = 3393 WHERE Action = '$undo'"
done

# An old version is removed after the new one is in place: the components the two share (all,
# their GUIDs never change) stay, and the settings with them.
query "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('InstallExecute', 6500)"
query "UPDATE InstallExecuteSequence SET Sequence = 6550 WHERE Action = 'RemoveExistingProducts'"
