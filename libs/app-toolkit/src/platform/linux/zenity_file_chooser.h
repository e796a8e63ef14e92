#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>

// What the chooser asks for.
enum ZenityChooserKind : uint32_t {
  ZCK_Open = 0,
  ZCK_Save = 1,
  ZCK_Folder = 2,
};

// Called at least every 16 ms while the chooser is open, so that the owner keeps drawing.
using ChooserIdleFn = void (*)(void* context);

// The desktop's file chooser, run as a zenity process from an argument vector (never a shell);
// the chosen path comes back on its standard output. Any thread; one run at a time per object.
// Lets another thread close the chooser of a run, as if the user had cancelled it.
class ChooserStopper {
 public:
  // Closes the running chooser, or the next one as soon as it starts.
  void stop();
  // Ready for the next run; while none runs.
  void reset();

 private:
  friend class ZenityFileChooser;
  // The child is signalled only until the run has cleared it, before it is reaped.
  void track(pid_t child);
  void untrack();

  std::mutex mutex_;
  pid_t child_ = 0;
  bool stopped_ = false;
};

class ZenityFileChooser {
 public:
  explicit ZenityFileChooser(uint32_t kind) : kind_(kind) {}

  // The run is closed through this stopper when it is stopped (not owned; outlives the run).
  void setStopper(ChooserStopper* stopper) { stopper_ = stopper; }

  // UTF-8. The patterns are separated by ";".
  void setFilter(const std::string& name, const std::string& patterns);
  void setFolder(const std::string& folder) { folder_ = folder; }
  // True when a path was chosen; a cancel (exit status 1), a failure, an unknown kind or a path that
  // is not UTF-8 give false.
  // With idle, it is called while the chooser is open.
  bool run(ChooserIdleFn idle, void* idleContext);
  const std::string& path() const { return path_; }

 private:
  uint32_t kind_;
  std::string filter_;
  std::string folder_;
  std::string path_;
  ChooserStopper* stopper_ = nullptr;
};
