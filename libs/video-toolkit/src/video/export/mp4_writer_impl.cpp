#include "mp4_writer_impl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "foundation/io/io_manager.h"
#include "foundation/platform/fatal_assert.h"
#include "foundation/utils/heap.h"
#include "video/deencap/encoded_frame_description.h"

namespace video {

namespace {

// Copies at most capacity - 1 bytes; null gives "".
void copyText(char* destination, uint64_t capacity, const char* source) {
  destination[0] = '\0';
  if (!source) return;
  const uint64_t length = strnlen(source, capacity - 1);
  std::memcpy(destination, source, length);
  destination[length] = '\0';
}

// "<a>/<b><c>"; false when it does not fit (a cut path would name another file).
bool joinPath(char (&destination)[MP4WriterImpl::NAME_CAPACITY], const char* a, const char* b,
              const char* c) {
  const int length = std::snprintf(destination, sizeof(destination), "%s/%s%s", a, b, c);
  return length >= 0 && static_cast<size_t>(length) < sizeof(destination);
}

AVCodecID codecId(uint32_t codec) {
  switch (codec) {
    case EncodedFrameDescription::Codec_H265: return AV_CODEC_ID_HEVC;
    case 3: return AV_CODEC_ID_MJPEG;
    default: return AV_CODEC_ID_H264;
  }
}

}  // namespace

MP4WriterImpl* MP4WriterImpl::create(utils::IHeap* heap, io::IOManager* ioManager) {
  // FFmpeg 5 registers its formats and codecs itself.
  return utils::heapNew<MP4WriterImpl>(heap, heap, ioManager);
}

MP4WriterImpl::MP4WriterImpl(utils::IHeap* heap, io::IOManager* ioManager)
    : heap_(heap), ioManager_(ioManager), packet_(av_packet_alloc()) {}

MP4WriterImpl::~MP4WriterImpl() {
  finish();
  closePlaylist();
  av_packet_free(&packet_);
}

void MP4WriterImpl::closePlaylist() {
  if (!playlist_) return;
  std::fclose(playlist_);
  playlist_ = nullptr;
  if (playlistMade_ && !playlistListed_) ioManager_->deleteFile(playlistPath_);
  playlistMade_ = playlistListed_ = false;
}

bool MP4WriterImpl::finish() {
  const uint32_t status = writeFrames(GROUP_SIZE);
  FATAL_ASSERT(enqueuedFrames_.empty());
  const bool closed = closeFile();
  return closed && (status == MWR_Written || status == MWR_NoKeyFrame);
}

uint32_t MP4WriterImpl::configure(const char* folder, const char* baseName,
                                  const MP4WriterOptions& options) {
  if (folder && *folder) ioManager_->createDirectory(folder);
  fileCounter_ = options.firstFileNumber;
  maximumFileSize_ = options.maximumFileSize;
  freeSpaceReserve_ = options.freeSpaceReserve;
  copyText(folder_, sizeof(folder_), folder);
  copyText(baseName_, sizeof(baseName_), baseName);
  releaseCallback_ = options.releaseCallback;
  releaseContext_ = options.context;
  closePlaylist();
  if (options.writePlaylist) {
    if (!joinPath(playlistPath_, folder_, baseName_, ".m3u")) return MWR_Written;
    playlist_ = io::openFile(playlistPath_, "r+");
    if (playlist_) {
      io::seekFile(playlist_, 0, SEEK_END);
    } else if ((playlist_ = io::openFile(playlistPath_, "w")) != nullptr) {
      playlistMade_ = true;
      std::fputs("#EXTM3U\n", playlist_);
      std::fflush(playlist_);
    }
  }
  return MWR_Written;
}

uint32_t MP4WriterImpl::enqueueFrame(EncodedFrameDescription* frame, uint64_t timestamp) {
  FATAL_ASSERT(enqueuedFrames_.size() < enqueuedFrames_.capacity());
  enqueuedFrames_.push_back({frame, timestamp});
  measureReorder(timestamp);
  return enqueuedFrames_.size() < GROUP_SIZE ? MWR_Written : writeFrames(GROUP_SIZE);
}

void MP4WriterImpl::release(EncodedFrameDescription* frame) {
  if (releaseCallback_) releaseCallback_(frame, releaseContext_);
}

void MP4WriterImpl::releaseBuffer(void* opaque, uint8_t* data) {
  auto* writer = static_cast<MP4WriterImpl*>(opaque);
  auto& held = writer->heldFrames_;
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i]->data == data) {
      EncodedFrameDescription* frame = held[i];
      held.erase(i);
      writer->release(frame);
      return;
    }
  }
}

void MP4WriterImpl::measureReorder(uint64_t timestamp) {
  // How many of the frames just before this one show after it: the stream's reorder depth, seen
  // over its frames so far, written or skipped.
  uint32_t later = 0;
  for (size_t i = 0; i < recentCount_; ++i) {
    if (recentTimes_[i] > timestamp) ++later;
  }
  if (later > streamDepth_) streamDepth_ = later;
  if (recentCount_ < GROUP_SIZE - 1) {
    recentTimes_[recentCount_++] = timestamp;
  } else {
    std::memmove(recentTimes_, recentTimes_ + 1, sizeof(recentTimes_[0]) * (GROUP_SIZE - 2));
    recentTimes_[GROUP_SIZE - 2] = timestamp;
  }
}

void MP4WriterImpl::startTimeline() {
  reorderDepth_ = streamDepth_;
  shownCount_ = 0;
  dtsWritten_ = false;
}

void MP4WriterImpl::decodeTimes(int64_t* pts, int64_t* dts) {
  // The latest presentation times, reorder depth + 1 of them, in rising order.
  const size_t kept = reorderDepth_ + 1;
  if (shownCount_ < kept) {
    latestShown_[shownCount_++] = *pts;
  } else if (*pts > latestShown_[0]) {
    latestShown_[0] = *pts;
  }
  std::sort(latestShown_, latestShown_ + shownCount_);
  // A frame is decoded when the frames shown before it have been, so its decode time is the
  // depth-th presentation time before the latest one; the first frames' come before the first
  // presentation time, one frame interval apart.
  int64_t value = latestShown_[0];
  if (shownCount_ < kept) value -= static_cast<int64_t>(kept - shownCount_) * frameInterval_;
  // A stream reordered deeper than its first frames showed is kept decodable: a frame is never
  // decoded after it shows, decode times rise, and a frame that cannot be decoded in time shows
  // as soon as it can.
  if (value > *pts) value = *pts;
  if (dtsWritten_ && value <= lastDts_) value = lastDts_ + 1;
  if (*pts < value) *pts = value;
  *dts = value;
  lastDts_ = value;
  dtsWritten_ = true;
}

uint32_t MP4WriterImpl::writeFrames(uint32_t count) {
  const size_t queued = enqueuedFrames_.size();
  if (queued == 0) return MWR_Written;
  const size_t group = queued < count ? queued : count;
  // The frame interval: the shortest step between the group's presentation times.
  uint64_t sorted[GROUP_SIZE];
  for (size_t i = 0; i < group; ++i) sorted[i] = enqueuedFrames_[i].timestamp;
  std::sort(sorted, sorted + group);
  int64_t interval = 0;
  for (size_t i = 1; i < group; ++i) {
    const int64_t step = static_cast<int64_t>(sorted[i] - sorted[i - 1]);
    if (step > 0 && (interval == 0 || step < interval)) interval = step;
  }
  if (interval > 0) frameInterval_ = interval;

  uint32_t status = MWR_Written;
  size_t processed = 0;
  for (; processed < count && processed < queued; ++processed) {
    EncodedFrameDescription* frame = enqueuedFrames_[processed].frame;
    const uint64_t timestamp = enqueuedFrames_[processed].timestamp;
    // A failure drops the rest of the group; a skipped frame does not, so that a key frame
    // behind it still opens the next file.
    if (status != MWR_Written && status != MWR_NoKeyFrame) {
      release(frame);
      continue;
    }
    status = MWR_NoKeyFrame;
    const bool key = (frame->flags & EncodedFrameDescription::Flag_Key) != 0;
    if (fileOpen()) {
      // A file holds one codec: a camera set to another one starts a new file as a new size does.
      const bool resized = frame->width != streamWidth_ || frame->height != streamHeight_ ||
                           frame->codec != streamCodec_;
      if ((resized || (key && bytesWritten_ + frame->size >= maximumFileSize_)) && !closeFile()) {
        release(frame);
        status = MWR_MuxerRefused;
        continue;
      }
    }
    if (key && !fileOpen()) {
      status = open(frame, timestamp);
      startTimeline();
    }
    if (!fileOpen()) {
      release(frame);
      continue;
    }
    av_packet_unref(packet_);
    if (!heldFrames_.push_back(frame)) {
      release(frame);
      status = MWR_MuxerRefused;
      continue;
    }
    packet_->buf = av_buffer_create(const_cast<uint8_t*>(frame->data),
                                    static_cast<int>(static_cast<uint32_t>(frame->size)),
                                    releaseBuffer, this, AV_BUFFER_FLAG_READONLY);
    if (!packet_->buf) {
      heldFrames_.pop_back();
      release(frame);
      status = MWR_MuxerRefused;
      continue;
    }
    packet_->data = const_cast<uint8_t*>(frame->data);
    packet_->size = static_cast<int>(static_cast<uint32_t>(frame->size));
    packet_->stream_index = stream_->index;
    if (key) packet_->flags |= AV_PKT_FLAG_KEY;
    int64_t pts = static_cast<int64_t>(timestamp) - static_cast<int64_t>(fileStartTimestamp_);
    if (pts < 0) pts = 0;
    int64_t dts = 0;
    decodeTimes(&pts, &dts);
    packet_->pts = pts;
    packet_->dts = dts;
    // The last frame of a file shows for a frame interval, as the others do.
    packet_->duration = frameInterval_;
    // The muxer takes the packet's reference; the frame comes back through releaseBuffer.
    const int result = av_interleaved_write_frame(formatContext_, packet_);
    if (result < 0) {
      char text[64];
      av_strerror(result, text, sizeof(text));
      std::printf("AVERROR(%d): %s\n", result, text);
      status = MWR_MuxerRefused;
    } else {
      bytesWritten_ += frame->size;
      status = MWR_Written;
    }
  }
  for (size_t i = processed; i < queued; ++i) enqueuedFrames_[i - processed] = enqueuedFrames_[i];
  while (enqueuedFrames_.size() > queued - processed) enqueuedFrames_.pop_back();
  return status;
}

bool MP4WriterImpl::createFile() {
  for (;;) {
    char number[16] = "";
    if (fileCounter_ != 0) std::snprintf(number, sizeof(number), "_%u", fileCounter_);
    const int length = std::snprintf(fileName_, sizeof(fileName_), "%s%s.mp4", baseName_, number);
    char path[NAME_CAPACITY];
    if (length < 0 || static_cast<size_t>(length) >= sizeof(fileName_) ||
        !joinPath(path, folder_, fileName_, "")) {
      fileName_[0] = '\0';
      return false;
    }
    errno = 0;
    file_ = io::openFile(path, "wbx");
    if (file_) {
      std::setvbuf(file_, fileBuffer_, _IOFBF, sizeof(fileBuffer_));
      return true;
    }
    // An existing file is never overwritten: the next number is tried.
    if (errno != EEXIST || fileCounter_ == UINT32_MAX) {
      fileName_[0] = '\0';
      return false;
    }
    ++fileCounter_;
  }
}

uint32_t MP4WriterImpl::open(const EncodedFrameDescription* frame, uint64_t timestamp) {
  bytesWritten_ = 0;
  // A folder that could not be made has no free space to tell of: no file can be created there.
  if (!ioManager_->isDirectory(folder_)) return MWR_CreateFailed;
  if (ioManager_->freeDiskSpace(folder_) <= maximumFileSize_ + freeSpaceReserve_) {
    return MWR_NoDiskSpace;
  }
  // A record the writer cannot hold whole would make an unplayable file.
  if (frame->extraDataLength == 0 || frame->extraDataLength > EXTRA_DATA_CAPACITY) {
    return MWR_NoConfiguration;
  }
  extraDataSize_ = static_cast<uint32_t>(frame->extraDataLength);
  std::memcpy(extraData_, frame->extraData, extraDataSize_);

  auto* buffer = static_cast<uint8_t*>(av_malloc(AVIO_BUFFER_SIZE));
  if (!buffer) return MWR_NoConfiguration;
  avioContext_ = avio_alloc_context(buffer, AVIO_BUFFER_SIZE, 1, &fileStream_.emplace(nullptr, false),
                                    avioRead, avioWrite, avioSeek);
  if (!avioContext_) {
    av_free(buffer);
    closeFile();
    return MWR_NoConfiguration;
  }
  if (avformat_alloc_output_context2(&formatContext_, nullptr, "mp4", "test.mp4") < 0 ||
      !formatContext_) {
    formatContext_ = nullptr;
    closeFile();
    return MWR_NoConfiguration;
  }
  const AVCodecID id = codecId(frame->codec);
  formatContext_->video_codec_id = id;
  formatContext_->pb = avioContext_;
  formatContext_->flags |= AVFMT_FLAG_CUSTOM_IO;
  formatContext_->opaque = this;
  formatContext_->io_open = &MP4WriterImpl::ioOpen;
  formatContext_->io_close2 = &MP4WriterImpl::ioClose;

  const AVCodec* codec = avcodec_find_decoder(id);
  stream_ = avformat_new_stream(formatContext_, codec);
  codecContext_ = avcodec_alloc_context3(codec);
  if (!stream_ || !codecContext_) {
    closeFile();
    return MWR_NoConfiguration;
  }
  stream_->time_base = AVRational{1, 90000};
  codecContext_->codec_type = AVMEDIA_TYPE_VIDEO;
  codecContext_->codec_id = id;
  codecContext_->time_base = stream_->time_base;
  codecContext_->gop_size = 16;
  codecContext_->sample_aspect_ratio = AVRational{1, 1};
  codecContext_->max_b_frames = 2;
  if (formatContext_->oformat->flags & AVFMT_GLOBALHEADER) {
    codecContext_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  codecContext_->width = static_cast<int>(frame->width);
  codecContext_->height = static_cast<int>(frame->height);
  // The muxer reads the parameters from codecpar, which owns its copy of the extra data.
  if (avcodec_parameters_from_context(stream_->codecpar, codecContext_) < 0) {
    closeFile();
    return MWR_NoConfiguration;
  }
  stream_->codecpar->extradata =
      static_cast<uint8_t*>(av_mallocz(extraDataSize_ + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!stream_->codecpar->extradata) {
    closeFile();
    return MWR_NoConfiguration;
  }
  std::memcpy(stream_->codecpar->extradata, extraData_, extraDataSize_);
  stream_->codecpar->extradata_size = static_cast<int>(extraDataSize_);
  // The sample entry browsers play H.265 from; the muxer's own choice, "hev1", Safari refuses.
  if (id == AV_CODEC_ID_HEVC) stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  stream_->sample_aspect_ratio = AVRational{1, 1};
  streamWidth_ = frame->width;
  streamHeight_ = frame->height;
  streamCodec_ = frame->codec;

  if (!createFile()) {
    closeFile();
    return MWR_CreateFailed;
  }
  fileStream_.emplace(file_, false);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "skip_iods", "0", 0);
  av_dict_set(&options, "iods_video_profile", "127", 0);
  av_dict_set(&options, "video_track_timescale", "90000", 0);
  // The index before the media data, so that a browser can play the file while it loads.
  av_dict_set(&options, "movflags", "+faststart", 0);
  const int result = avformat_write_header(formatContext_, &options);
  av_dict_free(&options);
  ++fileCounter_;
  fileStartTimestamp_ = timestamp;
  if (result < 0) {
    char text[64];
    av_strerror(result, text, sizeof(text));
    std::printf("AVERROR(%d): %s\n", result, text);
    // Without a header there is no trailer to write: the empty file goes.
    std::fclose(file_);
    file_ = nullptr;
    char path[NAME_CAPACITY];
    if (joinPath(path, folder_, fileName_, "")) ioManager_->deleteFile(path);
    closeFile();
    return MWR_NoConfiguration;
  }
  return MWR_Written;
}

bool MP4WriterImpl::closeFile() {
  bool closed = true;
  if (file_) {
    closed = av_write_trailer(formatContext_) >= 0;
    avio_flush(avioContext_);
    closed = avioContext_->error >= 0 && closed;
    // The file's own buffer reaches the disk only now.
    closed = std::fclose(file_) == 0 && closed;
    file_ = nullptr;
    if (fileName_[0] && playlist_) {
      std::fprintf(playlist_, "%s\n", fileName_);
      std::fflush(playlist_);
      playlistListed_ = true;
    }
  }
  fileName_[0] = '\0';
  extraDataSize_ = 0;
  bytesWritten_ = 0;
  if (formatContext_) {
    formatContext_->pb = nullptr;
    avformat_free_context(formatContext_);
    formatContext_ = nullptr;
  }
  stream_ = nullptr;
  avcodec_free_context(&codecContext_);
  if (avioContext_) {
    av_freep(&avioContext_->buffer);
    avio_context_free(&avioContext_);
  }
  fileStream_.reset();
  // Whatever the muxer still held went with the format context.
  FATAL_ASSERT(heldFrames_.empty());
  return closed;
}

int MP4WriterImpl::ioOpen(AVFormatContext* context, AVIOContext** pb, const char*, int flags, AVDictionary**) {
  auto* self = static_cast<MP4WriterImpl*>(context->opaque);
  // The muxer opens nothing but the file it writes, to read it back.
  if ((flags & AVIO_FLAG_WRITE) || !self->file_ || self->readStream_) return AVERROR(EINVAL);
  if (std::fflush(self->file_) != 0) return AVERROR(EIO);
  // Through the open file itself, which a renamed or removed folder does not take away; by its
  // path where there is no /proc.
  char path[NAME_CAPACITY];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fileno(self->file_));
  FILE* file = io::openFile(path, "rb");
  if (!file && joinPath(path, self->folder_, self->fileName_, "")) file = io::openFile(path, "rb");
  if (!file) return AVERROR(EIO);
  io::FileRWStream& stream = self->readStream_.emplace(file, true);
  auto* buffer = static_cast<uint8_t*>(av_malloc(AVIO_BUFFER_SIZE));
  *pb = buffer ? avio_alloc_context(buffer, AVIO_BUFFER_SIZE, 0, &stream, avioRead, nullptr, avioSeek) : nullptr;
  if (!*pb) {
    av_free(buffer);
    self->readStream_.reset();
    return AVERROR(ENOMEM);
  }
  return 0;
}

int MP4WriterImpl::ioClose(AVFormatContext* context, AVIOContext* pb) {
  auto* self = static_cast<MP4WriterImpl*>(context->opaque);
  if (pb) {
    av_freep(&pb->buffer);
    avio_context_free(&pb);
  }
  self->readStream_.reset();
  return 0;
}

int MP4WriterImpl::avioWrite(void* opaque, uint8_t* buffer, int size) {
  auto* stream = static_cast<io::FileRWStream*>(opaque);
  // A short write (a full disk) fails the muxer's output: the count alone it would not notice.
  const uint64_t written = stream->write(buffer, static_cast<uint64_t>(size));
  return written == static_cast<uint64_t>(size) ? size : AVERROR(EIO);
}

int MP4WriterImpl::avioRead(void* opaque, uint8_t* buffer, int size) {
  auto* stream = static_cast<io::FileRWStream*>(opaque);
  const uint64_t read = stream->read(buffer, static_cast<uint64_t>(size));
  return read == 0 ? AVERROR_EOF : static_cast<int>(read);
}

int64_t MP4WriterImpl::avioSeek(void* opaque, int64_t offset, int whence) {
  auto* stream = static_cast<io::FileRWStream*>(opaque);
  if (whence & AVSEEK_SIZE) {
    const uint64_t position = stream->tell();
    stream->seek(0, io::SO_End);
    const uint64_t size = stream->tell();
    stream->seek(static_cast<int64_t>(position), io::SO_Start);
    return static_cast<int64_t>(size);
  }
  int origin = io::SO_Start;
  if (whence == SEEK_CUR) origin = io::SO_Current;
  if (whence == SEEK_END) origin = io::SO_End;
  if (!stream->seek(offset, origin)) return -1;
  return static_cast<int64_t>(stream->tell());
}

}  // namespace video
