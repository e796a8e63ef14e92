// Libraries below our code keep process-wide caches that LeakSanitizer reports at exit: D-Bus,
// opened by SDL's video start for the clipboard test, its connection data. Nothing of ours is
// suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
