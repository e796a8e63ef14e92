#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "foundation/io/file_rw_stream.h"
#include "foundation/utils/inline_vector.h"
#include "video/export/mp4_writer.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVStream;
struct AVPacket;
struct AVDictionary;

namespace video {

class MP4WriterImpl final : public MP4Writer {
 public:
  static constexpr uint32_t GROUP_SIZE = 4;
  static constexpr uint32_t EXTRA_DATA_CAPACITY = 128;
  static constexpr uint32_t AVIO_BUFFER_SIZE = 4096;
  static constexpr uint32_t NAME_CAPACITY = 256;
  // The file's own buffer: the muxer's 4096-byte writes reach the disk in larger ones.
  static constexpr uint32_t FILE_BUFFER_SIZE = 256 * 1024;

  // Null when the heap has no memory.
  static MP4WriterImpl* create(utils::IHeap* heap, io::IOManager* ioManager);

  MP4WriterImpl(utils::IHeap* heap, io::IOManager* ioManager);
  ~MP4WriterImpl() override;
  MP4WriterImpl(const MP4WriterImpl&) = delete;
  MP4WriterImpl& operator=(const MP4WriterImpl&) = delete;

  uint32_t configure(const char* folder, const char* baseName,
                     const MP4WriterOptions& options) override;
  uint32_t enqueueFrame(EncodedFrameDescription* frame, uint64_t timestamp) override;
  uint32_t fileCount() const override { return fileCounter_; }
  // Writes the frames still queued and closes the file; false when a write or the close failed
  // (a full disk, an error of the device). The writer can go on with the next key frame.
  bool finish();

 private:
  struct QueuedFrame {
    EncodedFrameDescription* frame;
    uint64_t timestamp;
  };

  uint32_t writeFrames(uint32_t count);
  uint32_t open(const EncodedFrameDescription* frame, uint64_t timestamp);
  // Opens "<base>[_n].mp4" exclusively, moving to the next number while the name exists.
  bool createFile();
  // False when the end of the file could not be written.
  bool closeFile();
  void release(EncodedFrameDescription* frame);
  // A playlist this writer made that lists no file goes with it: an export without output
  // leaves nothing behind.
  void closePlaylist();
  bool fileOpen() const { return file_ != nullptr; }

  void measureReorder(uint64_t timestamp);
  // A file begins: the stream's reorder depth seen so far holds for it.
  void startTimeline();
  // The decode time of the next frame of the file from its presentation time (90 kHz,
  // file-relative), which is moved later only where the frame could not be decoded in time.
  void decodeTimes(int64_t* pts, int64_t* dts);

  static void releaseBuffer(void* opaque, uint8_t* data);
  // The muxer reads the file back to move its index in front of the media data.
  static int ioOpen(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                    AVDictionary** options);
  static int ioClose(AVFormatContext* context, AVIOContext* pb);
  static int avioRead(void* opaque, uint8_t* buffer, int size);
  static int avioWrite(void* opaque, uint8_t* buffer, int size);
  static int64_t avioSeek(void* opaque, int64_t offset, int whence);

  utils::IHeap* heap_;
  io::IOManager* ioManager_;
  AVFormatContext* formatContext_ = nullptr;
  AVIOContext* avioContext_ = nullptr;
  AVCodecContext* codecContext_ = nullptr;
  AVStream* stream_ = nullptr;
  AVPacket* packet_ = nullptr;
  MP4FrameReleaseCallback releaseCallback_ = nullptr;
  void* releaseContext_ = nullptr;
  uint8_t extraData_[EXTRA_DATA_CAPACITY] = {};
  uint32_t extraDataSize_ = 0;
  char folder_[NAME_CAPACITY] = {};
  char baseName_[NAME_CAPACITY] = {};
  FILE* file_ = nullptr;
  char fileBuffer_[FILE_BUFFER_SIZE];
  char fileName_[NAME_CAPACITY] = {};
  uint64_t fileStartTimestamp_ = 0;
  // How many frames decoded before a frame show after it in the current file, the latest
  // presentation times (depth + 1 of them, rising), the last decode time written, and the frame
  // interval (90 kHz; a 25 fps frame until the stream shows its own).
  uint32_t reorderDepth_ = 0;
  // The deepest reordering of the stream so far (at most GROUP_SIZE - 1 frames) and the times of
  // the frames enqueued last.
  uint32_t streamDepth_ = 0;
  uint64_t recentTimes_[GROUP_SIZE - 1] = {};
  size_t recentCount_ = 0;
  int64_t latestShown_[GROUP_SIZE] = {};
  size_t shownCount_ = 0;
  int64_t lastDts_ = 0;
  bool dtsWritten_ = false;
  int64_t frameInterval_ = 3600;
  std::optional<io::FileRWStream> fileStream_;
  // The current file opened again for reading while the muxer moves its index.
  std::optional<io::FileRWStream> readStream_;
  uint32_t fileCounter_ = 0;
  uint64_t bytesWritten_ = 0;
  uint64_t maximumFileSize_ = 0;
  uint64_t freeSpaceReserve_ = 0;
  uint32_t streamWidth_ = 0, streamHeight_ = 0, streamCodec_ = 0;
  utils::InlineVector<QueuedFrame, GROUP_SIZE> enqueuedFrames_;
  // Frames whose bytes the muxer holds, found again by their data when it lets go.
  utils::InlineVector<EncodedFrameDescription*, 2 * GROUP_SIZE> heldFrames_;
  FILE* playlist_ = nullptr;
  // The playlist's path, whether this writer made it, and whether it lists a file yet.
  char playlistPath_[NAME_CAPACITY] = {};
  bool playlistMade_ = false;
  bool playlistListed_ = false;
};

}  // namespace video
