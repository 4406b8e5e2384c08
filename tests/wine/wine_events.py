"""Events that brindvel.exe reports under Wine, read back from Wine's debug channels.

Wine keeps no event log: RegisterEventSourceW, ReportEventW and its insertion strings are written
to the process's stderr on the channels fixme:advapi and trace/warn/err:eventlog. Services inherit
the stderr of the session's first process, so one file collects every event of the service.
"""

import re
from dataclasses import dataclass
from pathlib import Path

# The channel flags that make Wine print every event, and what its service manager does not keep.
EVENT_CHANNELS = "-all,fixme+advapi,fixme+service,trace+eventlog,warn+eventlog,err+eventlog"

INFORMATION, WARNING, ERROR = 4, 2, 1
ID_INFORMATION, ID_WARNING, ID_ERROR = 0x40020001, 0x80020003, 0xC0020002

_SOURCE = re.compile(r'^([0-9a-f]+):fixme:advapi:RegisterEventSourceW \(L"[^"]*",L"(.*)"\): stub$')
_REPORT = re.compile(
    r"^([0-9a-f]+):fixme:advapi:ReportEventW \([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x[0-9a-f]{4},"
    r"0x([0-9a-f]{8}),[0-9A-Fa-f]+,0x([0-9a-f]{4}),")
_STRING = re.compile(r'^([0-9a-f]+):(trace|warn|err):eventlog:ReportEventW L"(.*)"(?:\.\.\.)?$')
_ESCAPE = re.compile(r'\\(u[0-9a-fA-F]{4}|[0-9a-fA-F]{4}|.)')
_SIMPLE_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}


@dataclass
class Event:
    source: str
    type: int
    id: int
    text: str

    def __str__(self):
        return f"[{self.source} type {self.type} id 0x{self.id:08X}] {self.text!r}"


def _unescape(text):
    def replace(match):
        code = match.group(1)
        if code in _SIMPLE_ESCAPES:
            return _SIMPLE_ESCAPES[code]
        if len(code) >= 4:
            return chr(int(code[-4:], 16))
        return code

    return _ESCAPE.sub(replace, text)


class EventReader:
    """Parses a growing debug log; each read returns the events completed since the last one."""

    def __init__(self, path: Path):
        self.path = path
        self.offset = 0
        self.sources = {}
        self.pending = {}

    def read(self):
        if not self.path.exists():
            return []
        with open(self.path, "rb") as log:
            log.seek(self.offset)
            data = log.read()
        # Only whole lines; the rest waits for the next read.
        end = data.rfind(b"\n") + 1
        self.offset += end
        events = []
        for raw in data[:end].split(b"\n"):
            line = raw.replace(b"\0", b"").decode("utf-8", "replace").rstrip("\r")
            if match := _SOURCE.match(line):
                self.sources[match.group(1)] = match.group(2)
            elif match := _REPORT.match(line):
                thread, event_type, event_id, count = match.groups()
                self.pending[thread] = [int(event_type, 16), int(event_id, 16), int(count, 16), []]
                if int(count, 16) == 0:
                    events.append(self._complete(thread))
            elif match := _STRING.match(line):
                thread = match.group(1)
                if thread in self.pending:
                    strings = self.pending[thread][3]
                    strings.append(_unescape(match.group(3)))
                    if len(strings) == self.pending[thread][2]:
                        events.append(self._complete(thread))
        return events

    def _complete(self, thread):
        event_type, event_id, _, strings = self.pending.pop(thread)
        return Event(self.sources.get(thread, ""), event_type, event_id, "".join(strings))
