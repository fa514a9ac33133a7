# The project's programs through the kernel's master, in the guest.
true
