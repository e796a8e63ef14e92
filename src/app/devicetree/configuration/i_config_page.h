#pragma once

struct ConfigContext;
struct ConfigPageAction;

// A page of the configuration pane as its host drives it: begin when it becomes the top page,
// commit when it is covered or all pages are removed, cancel when it is left backwards or
// replaced. Main thread only.
class IConfigPage {
 public:
  virtual ~IConfigPage() = default;
  virtual void begin(ConfigContext& context) = 0;
  virtual void commit(ConfigContext& context) = 0;
  virtual void cancel(ConfigContext& context) {}
  virtual void abort() {}
  virtual void getActionButton(ConfigPageAction& out) {}
  virtual void getFallbackAction(ConfigPageAction& out) {}
  // Null: the page has no description.
  virtual const char16_t* getDescription() { return nullptr; }
};
