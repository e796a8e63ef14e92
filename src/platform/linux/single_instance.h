#pragma once

// Keeps the program to one instance per user: the first start holds an flock on the runtime
// folder's "instance.lock" until it ends; a later start finds it held and hands its launch text
// to the running instance (app/platform/launch_channel.h). Without a runtime folder, or when the
// folder is not ours alone, there is no guarantee and every start runs. Main thread only; owned
// by the program's entry for its whole run.
class SingleInstance {
 public:
  enum class Role {
    First,       // this start holds the lock
    Second,      // another instance holds it
    Unguarded,   // no lock could be taken
  };

  SingleInstance() = default;
  ~SingleInstance();  // gives the lock back
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role acquire();
  // The second start's hand-off: the launch text (empty for none) to the running instance,
  // which comes to the front. False when nobody answers (the other instance is starting or
  // ending): the second start then ends all the same.
  static bool handOff(const char* text);

 private:
  int lockFd_ = -1;
};
