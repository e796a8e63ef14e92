// Libraries below our code keep process-wide caches that LeakSanitizer reports at exit:
// fontconfig the patterns of application fonts, D-Bus (opened by SDL's video start) its connection
// data. Nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
