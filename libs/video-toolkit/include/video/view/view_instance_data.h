#pragma once

namespace io {
class Archiver;
class Unarchiver;
}  // namespace io

namespace video {

// The stored state of one view instance (what a dewarped sub-view looks at), kept while the
// instance list is rebuilt and written into pane records. Made and destroyed by its instance.
class ViewInstanceData {
 public:
  virtual ~ViewInstanceData() = default;
  virtual bool archive(io::Archiver& archiver) = 0;
  virtual bool unarchive(io::Unarchiver& unarchiver) = 0;
};

}  // namespace video
