"""A FUSE file system whose server never answers, as a dead network server leaves a mount: every
call on it waits for ever. It is mounted in a mount namespace of this process alone, made before
the Wine server starts so that Wine and the service inherit it, and only for the step that needs
it: Wine looks at every mount when it reads a drive's label, and would wait on it too."""

import ctypes
import os

CLONE_NEWNS = 0x00020000
MS_NOSUID = 0x2
MS_NODEV = 0x4
MS_REC = 0x4000
MS_PRIVATE = 0x40000
MNT_DETACH = 0x2


class DeadMount:
    def __init__(self, directory):
        """Makes the mount namespace; problem says why it could not."""
        self.directory = directory
        self.problem = None
        self.fd = None
        self.mounted = False
        self.libc = ctypes.CDLL(None, use_errno=True)
        if not os.path.exists("/dev/fuse"):
            self.problem = "no FUSE device"
        elif (self.libc.unshare(CLONE_NEWNS) != 0 or
                self.libc.mount(None, b"/", None, MS_REC | MS_PRIVATE, None) != 0):
            self.problem = f"no mount namespace of its own: {os.strerror(ctypes.get_errno())}"

    def mount(self):
        """Mounts it on the directory; false, with problem set, when it cannot."""
        if self.problem:
            return False
        try:
            self.fd = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
        except OSError as error:
            self.problem = f"no FUSE device: {error.strerror}"
            return False
        os.makedirs(self.directory, exist_ok=True)
        options = f"fd={self.fd},rootmode=40000,user_id=0,group_id=0".encode()
        # The kernel's first request, the start, is never read: every call waits for it.
        if self.libc.mount(b"dead", str(self.directory).encode(), b"fuse.dead",
                           MS_NOSUID | MS_NODEV, options) != 0:
            self.problem = f"FUSE cannot mount: {os.strerror(ctypes.get_errno())}"
            return False
        self.mounted = True
        return True

    def close(self):
        """Ends the connection, so that every call still waiting on it fails, and unmounts."""
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None
        if self.mounted:
            self.libc.umount2(str(self.directory).encode(), MNT_DETACH)
            self.mounted = False
