// Placeholder: the Linux backends are being written.
