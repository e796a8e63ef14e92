// fontconfig keeps the patterns of application fonts in caches of its own that outlive every
// configuration; LeakSanitizer reports them at exit. Nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
