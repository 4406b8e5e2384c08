/*
 * Holds the fixed texts for the user: the short usage, which Refused in the command-line parser
 * puts after its reason, and the full help for -h, which includes the usage.
 */
#include "checker/HelpText.h"

namespace brindvel::checker {

std::string UsageText() {
  // Ends with a line break, so that the one before "Options:" in HelpText makes an empty line and
  // a refusal ends its last line.
  return "Usage:\n"
         "check_brindvel -H host -v variable [-p port] [-w warning] [-c critical]\n"
         "[-l params] [-d SHOWALL] [-u] [-t timeout] [-4|-6]\n";
}

// Nothing here is derived from the parser. A change to kOptions, kVariables or a default in
// CheckerOptions, such as port 1248, password None or 10 seconds, must be made in this text by
// hand.
std::string HelpText() {
  // Neighbouring literals are joined by the compiler, and the std::string from UsageText in the
  // middle is what makes both "+" work. Without it two literals would be added, which does not
  // compile.
  return "check_brindvel asks a Brindvel agent over its numbered-request port and answers as\n"
         "a monitoring plug-in. Its command line is check_nt's.\n\n" +
         UsageText() +
         "\nOptions:\n"
         " -H, --hostname=HOST       the agent's host name or address\n"
         " -p, --port=INTEGER        the agent's request port (default: 1248)\n"
         " -s, --secret=PASSWORD     the agent's password (default: None)\n"
         " -v, --variable=STRING     what to check (below)\n"
         " -l, --params=PARAMETERS   the check's parameters (below)\n"
         " -w, --warning=INTEGER     the threshold of a warning\n"
         " -c, --critical=INTEGER    the threshold of a critical state\n"
         " -d, --display=SHOWALL     list running services and processes too\n"
         " -u, --unknown-timeout     UNKNOWN rather than CRITICAL when no reply comes in time\n"
         " -t, --timeout=INTEGER     seconds for the whole check (default: 10)\n"
         " -4, --use-ipv4            connect over IPv4 only\n"
         " -6, --use-ipv6            connect over IPv6 only\n"
         " -h, --help                this text\n"
         " -V, --version             the version\n"
         "\nVariables:\n"
         " CLIENTVERSION  the agent's version; -l VERSION warns when it differs\n"
         " CPULOAD        -l MINUTES,WARN%,CRIT%[,MINUTES,WARN%,CRIT%...] the mean CPU load\n"
         " UPTIME         -l seconds|minutes|hours|days (default minutes); -w, -c at most\n"
         " USEDDISKSPACE  -l DRIVE-LETTER; -w, -c in percent used\n"
         " MEMUSE         committed bytes of the commit limit; -w, -c in percent used\n"
         " SERVICESTATE   -l NAME,NAME... the services' states; -l ALL lists them\n"
         " PROCSTATE      -l NAME,NAME... whether the processes run\n"
         " COUNTER        -l PATH[,DESCRIPTION[,UNIT[,MIN,MAX]]] one counter's value\n"
         " FILEAGE        -l PATH the age of a file in minutes; -w, -c\n"
         " INSTANCES      -l OBJECT the instances of a counter object\n"
         "\nWhere -c is below -w, COUNTER and FILEAGE alert on values at or below them.\n"
         "Differences from check_nt are listed in check_brindvel(1).\n";
}

}  // namespace brindvel::checker
