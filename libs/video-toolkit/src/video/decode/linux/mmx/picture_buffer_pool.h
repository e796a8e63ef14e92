#pragma once

struct AVCodecContext;
struct AVFrame;

namespace mmx {

// Picture memory of one source's decoders, in place of libavcodec's own pool, which keeps every
// buffer it ever needed at once: a burst of pictures (held by the display, or decoded faster than
// shown) would stay resident for good. Here each picture is one block holding its planes; a block
// coming back is kept as a spare or its memory given back to the system. The blocks lie in one
// mapping of the pool's, made when the pool is, so that a source's pictures take the process's
// memory-map lock neither to map nor to unmap, nor to fault in their first pages. Blocks outlive
// the pool's owner while pictures in them are held. Any thread.
class PictureBufferPool;

PictureBufferPool* createPictureBufferPool();
// The owner's reference; the pool goes with the last block.
void releasePictureBufferPool(PictureBufferPool* pool);

// libavcodec's get_buffer2 for a context whose opaque is the pool: 8-bit planar 4:2:0 and 4:2:2
// pictures from the pool, anything else from libavcodec's default.
int getPictureBuffer(AVCodecContext* context, AVFrame* frame, int flags);

}  // namespace mmx
