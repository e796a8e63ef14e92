/*
 * Writes a text report of the process when it crashes or when asked to. installCrashHandler fills
 * the process-wide settings and then registers one handler for the fatal signals; the handler lets
 * the first crashing thread write the dump through writeMinidump and then ends the process by the
 * signal's default action. writeCrashDumpNow takes the same path without a signal and returns. As
 * the dump may run inside a signal handler, text is assembled in fixed buffers and written with
 * plain system calls.
 */
#include "foundation/platform/crash_handler.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/alt_signal_stack.h"

namespace sys {

namespace {

constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t FOLDER_CAPACITY = 1024;
constexpr int MAX_FRAMES = 128;

// Process-wide settings, written once by installCrashHandler before the handler can run.
char g_folder[FOLDER_CAPACITY] = "";
uint32_t g_version[4] = {0, 0, 0, 0};
uint32_t g_kind = DUMP_NORMAL;
// Reported for SIGABRT only, so it has to be set before the abort.
std::atomic<uint32_t> g_pendingCode{0};
std::atomic<long> g_utcOffsetSeconds{0};  // refreshed outside signal context
std::atomic<DumpClock> g_clock{nullptr};
// Zero until the first crash, then that thread's id; it is not reset, because the process is about
// to end.
std::atomic<pid_t> g_crashingThread{0};

// ---- async-signal-safe output -------------------------------------------------------------------

class Writer {
 public:
  // The buffer is part of the object, so no heap or stdio is involved. The descriptor stays the
  // caller's and must be open until the destructor has flushed.
  explicit Writer(int fd) : fd_(fd) {}
  ~Writer() { flush(); }

  Writer& text(const char* s) {
    while (*s) put(*s++);
    return *this;
  }
  Writer& bytes(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) put(s[i]);
    return *this;
  }
  Writer& dec(long long value, int width = 0) {
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    // Negating as unsigned also holds for the smallest long long, which has no positive
    // counterpart. Width counts digits without the sign: 7 with width 2 gives 07, and -5 gives
    // -05.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    if (negative) put('-');
    for (int i = n; i < width; ++i) put('0');
    while (n) put(digits[--n]);
    return *this;
  }
  // Prints exactly width digits from the highest down: 0x1a with width 4 gives 0x001a.
  Writer& hex(unsigned long long value, int width = 16) {
    text("0x");
    for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) put("0123456789abcdef"[(value >> shift) & 0xf]);
    return *this;
  }
  void flush() {
    size_t done = 0;
    while (done < used_) {
      ssize_t n = write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      // On an error the rest of the buffer is dropped, so a full disk cannot hold up the handler
      // in this loop.
      if (n <= 0) break;
      done += size_t(n);
    }
    used_ = 0;
  }

 private:
  void put(char c) {
    if (used_ == sizeof(buffer_)) flush();
    buffer_[used_++] = c;
  }
  int fd_;
  size_t used_ = 0;
  char buffer_[2048];
};

// Fixed-size text assembly for the dump's name and path.
struct Text {
  char* out;
  size_t capacity;
  size_t length = 0;
  bool overflow = false;

  void add(const char* s) {
    while (*s) addChar(*s++);
  }
  void addChar(char c) {
    // One place is kept for the terminator: a capacity of 4 takes three characters, and the fourth
    // sets overflow. The text stays terminated but cut, so callers check overflow before using it.
    if (length + 1 >= capacity) {
      overflow = true;
      return;
    }
    out[length++] = c;
    out[length] = 0;
  }
  void addNumber(unsigned long long v, int width) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    for (int i = n; i < width; ++i) addChar('0');
    while (n) addChar(digits[--n]);
  }
};

// ---- time -----------------------------------------------------------------------------------------

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
void civilFromDays(long long days, int* year, int* month, int* day) {
  // Counts from 1 March of year 0, so that the leap day falls at the end of a counted year. For
  // day 0 the steps give era 4, yoe 369, doy 306 and mp 10, hence day 1, month 1, and year 1969 +
  // 1.
  days += 719468;
  long long era = (days >= 0 ? days : days - 146096) / 146097;
  unsigned doe = unsigned(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = (long long)yoe + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *day = int(doy - (153 * mp + 2) / 5 + 1);
  *month = int(mp < 10 ? mp + 3 : mp - 9);
  *year = int(y + (*month <= 2));
}

// The local-time offset needs the time zone database, which the signal handler cannot read; it is
// taken at installation and at every dump asked for outside a signal.
void refreshUtcOffset() {
  time_t now = time(nullptr);
  tm local;
  if (localtime_r(&now, &local)) g_utcOffsetSeconds.store(local.tm_gmtoff);
}

void localNow(DumpTime* out) {
  // An installed clock replaces the system time altogether, offset included.
  if (DumpClock clock = g_clock.load()) {
    clock(out);
    return;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long long seconds = now.tv_sec + g_utcOffsetSeconds.load();
  // Rounds down for times before the epoch: second -1 gives day -1 and rest 86399, which is
  // 23:59:59.
  long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  long long rest = seconds - days * 86400;
  civilFromDays(days, &out->year, &out->month, &out->day);
  out->hour = int(rest / 3600);
  out->minute = int(rest / 60 % 60);
  out->second = int(rest % 60);
}

// ---- the dump -------------------------------------------------------------------------------------

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void writeRegisters(Writer& out, const ucontext_t* context) {
  struct Register {
    const char* name;
    int index;
  };
  static constexpr Register REGISTERS[] = {
      {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
      {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
      {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
      {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
  };
  out.text("registers:\n");
  for (const Register& r : REGISTERS) {
    out.text("  ").text(r.name).text(" ").hex((unsigned long long)context->uc_mcontext.gregs[r.index]).text("\n");
  }
}

void writeBacktrace(Writer& out, ucontext_t* signalContext) {
  out.text("backtrace:\n");
  unw_context_t ownContext;
  unw_cursor_t cursor;
  int result;
  if (signalContext) {
    // On x86-64 the signal's ucontext is libunwind's context: unwinding starts at the fault.
    result = unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(signalContext), UNW_INIT_SIGNAL_FRAME);
  } else {
    // Without a signal, unwinding starts in this function, so its own frames come first.
    unw_getcontext(&ownContext);
    result = unw_init_local(&cursor, &ownContext);
  }
  if (result != 0) {
    out.text("  (unavailable)\n");
    return;
  }
  // The limit ends the walk when a damaged stack leads the unwinder in circles.
  for (int frame = 0; frame < MAX_FRAMES; ++frame) {
    unw_word_t ip = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    char name[256];
    unw_word_t offset = 0;
    out.text("  #").dec(frame, 2).text(" ").hex(ip);
    if (unw_get_proc_name(&cursor, name, sizeof(name), &offset) == 0) {
      out.text(" ").text(name).text("+").hex(offset, 4);
    }
    out.text("\n");
    // Zero means the outermost frame and a negative value an error; either way the frames found so
    // far stay in the dump.
    if (unw_step(&cursor) <= 0) break;
  }
}

void copyFile(Writer& out, const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened adds nothing to the dump.
  if (fd < 0) return;
  char chunk[1024];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.bytes(chunk, size_t(n));
  }
  close(fd);
}

// A child of the process ends on SIGABRT with core dumps allowed: its core holds the memory of
// the process at this point (of the calling thread's view) while the process itself goes on.
pid_t writeCore(int* status) {
  // _Fork runs no atfork handlers, which makes it usable in a signal handler. The child has only
  // the calling thread.
  pid_t child = _Fork();
  if (child == 0) {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    // Raising the hard limit needs privilege; without it, the soft limit goes up as far as the
    // hard one allows.
    if (setrlimit(RLIMIT_CORE, &unlimited) != 0) {
      rlimit soft;
      getrlimit(RLIMIT_CORE, &soft);
      soft.rlim_cur = soft.rlim_max;
      setrlimit(RLIMIT_CORE, &soft);
    }
    prctl(PR_SET_DUMPABLE, 1);
    // A relative core pattern places the core in the working directory, so the child moves to the
    // dump folder.
    if (g_folder[0]) (void)!chdir(g_folder);
    struct sigaction defaultAction {};
    // The child inherits the crash handler, which would catch the signal below instead of letting
    // it dump core.
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGABRT, &defaultAction, nullptr);
    // SIGABRT is blocked in the child when the dump is being written from that signal's own
    // handler, as the mask is inherited too.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGABRT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGABRT);
    _exit(127);
  }
  if (child < 0) return -1;
  while (waitpid(child, status, 0) < 0 && errno == EINTR) {
  }
  return child;
}

void crashSignalHandler(int signal, siginfo_t* info, void* machineContext) {
  pid_t self = pid_t(syscall(SYS_gettid));
  pid_t expected = 0;
  // On failure, expected receives the id of the thread that came first, which tells a second crash
  // in this thread from one in another.
  if (!g_crashingThread.compare_exchange_strong(expected, self)) {
    // A crash while this thread writes a dump ends the process at once; another thread's crash
    // waits for the first dump to end the process.
    if (expected != self) {
      for (;;) pause();
    }
  } else {
    CrashContext context{signal, info ? info->si_code : 0, 0, info ? info->si_addr : nullptr, machineContext};
    // Other signals keep code 0, for which the dump has no code line.
    if (signal == SIGABRT) context.code = g_pendingCode.load();
    writeMinidump(&context, g_kind);
  }
  // With the default action back in place, the signal ends the process, and its parent sees the
  // true cause of death.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signal, &defaultAction, nullptr);
  // Pending until the handler returns; a fault re-executes its instruction and ends the same way.
  raise(signal);
}

// Makes each level in turn: "/a/b/" gives "/a", "/a/b" and "/a/b/". Results of mkdir are ignored
// because levels that exist already fail too; a folder that could not be made shows when the dump
// is opened.
void createFolderTree(const char* path) {
  char partial[FOLDER_CAPACITY];
  size_t length = std::strlen(path);
  if (length >= sizeof(partial)) return;
  for (size_t i = 1; i <= length; ++i) {
    if (path[i] == '/' || path[i] == 0) {
      std::memcpy(partial, path, i);
      partial[i] = 0;
      mkdir(partial, 0700);
    }
  }
}

// Takes XDG_DATA_HOME only if it is absolute, then HOME, then /tmp. A path that does not fit
// leaves an empty folder, which writeMinidump takes as no dumps.
void defaultFolder(char* out, size_t capacity) {
  Text text{out, capacity};
  out[0] = 0;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && dataHome[0] == '/') {
    text.add(dataHome);
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    text.add(home);
    text.add("/.local/share");
  } else {
    text.add("/tmp");
  }
  text.add("/Tavik/Vireska/crashes/");
  if (text.overflow) out[0] = 0;
}

AltSignalStack* g_mainAltStack = nullptr;

}  // namespace

// Returns the length without the terminator, or 0 and an empty text if the name does not fit. The
// time fields are zero-padded from year to second, so names of one version sort by time.
size_t formatCrashDumpName(char* out, size_t capacity, const uint32_t version[4], const DumpTime& time) {
  if (capacity == 0) return 0;
  Text text{out, capacity};
  out[0] = 0;
  text.add("Vireska_");
  for (int i = 0; i < 4; ++i) {
    if (i) text.addChar('.');
    text.addNumber(version[i], 0);
  }
  text.addChar('_');
  text.addNumber(unsigned(time.year), 4);
  text.addChar('-');
  text.addNumber(unsigned(time.month), 2);
  text.addChar('-');
  text.addNumber(unsigned(time.day), 2);
  text.addChar('_');
  text.addNumber(unsigned(time.hour), 2);
  text.addChar('-');
  text.addNumber(unsigned(time.minute), 2);
  text.addChar('-');
  text.addNumber(unsigned(time.second), 2);
  text.add(".dmp");
  if (text.overflow) {
    out[0] = 0;
    return 0;
  }
  return text.length;
}

// The clock is also called inside the signal handler, so it must keep to async-signal-safe work.
// Null goes back to the system time.
void setCrashDumpClock(DumpClock clock) { g_clock.store(clock); }
const char* crashDumpFolder() { return g_folder; }
void setPendingCrashCode(uint32_t code) { g_pendingCode.store(code); }

void installCrashHandler(bool fullMemory, const char* folder, uint32_t major, uint32_t minor, uint32_t build,
                         uint32_t revision) {
  if (folder && folder[0]) {
    Text text{g_folder, sizeof(g_folder)};
    g_folder[0] = 0;
    text.add(folder);
    if (g_folder[text.length - 1] != '/') text.addChar('/');
    // A cut path would name some other folder, so dumps are turned off instead.
    if (text.overflow) g_folder[0] = 0;
  } else {
    defaultFolder(g_folder, sizeof(g_folder));
  }
  createFolderTree(g_folder);
  g_version[0] = major;
  g_version[1] = minor;
  g_version[2] = build;
  g_version[3] = revision;
  g_kind = fullMemory ? DUMP_FULL_MEMORY : DUMP_NORMAL;
  refreshUtcOffset();

  // The main thread's alternate stack lives for the whole process; threads made by createThread
  // set up their own.
  if (!g_mainAltStack) g_mainAltStack = new AltSignalStack();
  struct sigaction action {};
  action.sa_sigaction = crashSignalHandler;
  // SA_ONSTACK moves the handler to the alternate stack, without which a stack overflow could not
  // be reported.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Only the signal being handled is blocked, so a different fault during the dump enters the
  // handler again and takes the same-thread path.
  sigemptyset(&action.sa_mask);
  for (int signal : CRASH_SIGNALS) sigaction(signal, &action, nullptr);
}

// False means that no dump file was opened: there is no folder, the name or path is too long, or
// open failed.
bool writeMinidump(const CrashContext* context, uint32_t kind) {
  if (!g_folder[0]) return false;
  char name[128];
  DumpTime now;
  localNow(&now);
  if (formatCrashDumpName(name, sizeof(name), g_version, now) == 0) return false;
  char path[FOLDER_CAPACITY + sizeof(name)];
  Text text{path, sizeof(path)};
  path[0] = 0;
  text.add(g_folder);
  text.add(name);
  if (text.overflow) return false;

  // The name resolves to seconds, so a second dump within the same second replaces the first. Only
  // the user can read the file.
  int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  {
    // Lives in its own block, so that its destructor flushes before the descriptor is closed.
    Writer out(fd);
    out.text("Vireska crash dump\nversion: ");
    for (int i = 0; i < 4; ++i) {
      if (i) out.text(".");
      out.dec(g_version[i]);
    }
    out.text("\ntime: ").dec(now.year, 4).text("-").dec(now.month, 2).text("-").dec(now.day, 2).text(" ");
    out.dec(now.hour, 2).text(":").dec(now.minute, 2).text(":").dec(now.second, 2).text("\n");
    out.text("process: ").dec(getpid()).text("\nthread: ").dec(long(syscall(SYS_gettid)));
    // The kernel limits thread names to 16 bytes with the terminator.
    char threadName[16] = {};
    if (prctl(PR_GET_NAME, threadName) == 0) out.text(" \"").text(threadName).text("\"");
    out.text("\nkind: ").dec(kind).text(kind == DUMP_FULL_MEMORY ? " (full memory)\n" : " (normal)\n");
    if (context && context->code != 0) {
      out.text("code: ").hex(context->code, 8).text("\n");
    }
    if (context && context->signal != 0) {
      out.text("signal: ").dec(context->signal).text(" ").text(signalName(context->signal));
      out.text(" code ").dec(context->signalCode).text("\n");
      // Only a signal the kernel raised for a fault carries an address; a sent one carries its sender.
      if (context->signalCode > 0) {
        out.text("fault address: ").hex(reinterpret_cast<uintptr_t>(context->faultAddress)).text("\n");
      }
    } else {
      out.text("signal: none (requested)\n");
    }
    auto* machine = static_cast<ucontext_t*>(context ? context->machineContext : nullptr);
    if (machine) writeRegisters(out, machine);
    // A requested dump has registers but no signal, so it is unwound from here instead of from a
    // fault.
    writeBacktrace(out, context && context->signal ? machine : nullptr);
    if (kind == DUMP_FULL_MEMORY) {
      // Puts the text so far in the file, so that it survives if taking the core goes wrong.
      out.flush();
      int status = 0;
      pid_t child = writeCore(&status);
      out.text("core: ");
      if (child < 0) {
        out.text("not written (fork failed)\n");
      } else {
        out.text("process ").dec(child).text(" in ").text(g_folder);
        // WCOREDUMP has a meaning only for a child that was ended by a signal.
        out.text(WIFSIGNALED(status) && WCOREDUMP(status) ? " (core dumped)\n" : " (no core: limits)\n");
      }
    }
    out.text("memory map:\n");
    out.flush();
    copyFile(out, "/proc/self/maps");
  }
  close(fd);
  return true;
}

// Signal 0 marks the dump as requested. This runs outside a signal, so the offset can be brought
// up to date, for example after a change to summer time.
void writeCrashDumpNow(uint32_t kind) {
  refreshUtcOffset();
  ucontext_t here;
  getcontext(&here);
  CrashContext context{0, 0, 0, nullptr, &here};
  writeMinidump(&context, kind);
}

}  // namespace sys
