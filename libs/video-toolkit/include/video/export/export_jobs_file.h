#pragma once

namespace io {
class IOManager;
}

namespace video {

class DeviceExportManager;

// The waiting local export jobs in "user.exportjobs" of the application data folder: a 12-byte
// header ("rxej", u32 version 1, u32 header size 12) and the job list. Written whole or not at
// all; callers pause every job first so that running ones are written too. Main thread.
bool saveExportJobsFile(io::IOManager* io, const DeviceExportManager& exports);
// Adds the stored jobs of cameras the device manager knows; false without a readable file.
bool loadExportJobsFile(io::IOManager* io, DeviceExportManager& exports);

}  // namespace video
