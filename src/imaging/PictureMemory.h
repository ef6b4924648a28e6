#pragma once
// Memory for picture-sized buffers that is cheap to touch for the first time.
//
// A 24-megapixel picture takes 96 MB; taken from the system in 4 KiB pages,
// the first write to it costs one page fault per page, several times the
// cost of a copy into memory already in use. Blocks from here are aligned to
// 2 MiB and advised as huge pages, so a fault maps 2 MiB at once, and a
// block given back is kept for the next request of the same size (the
// blurred copy of every level, the output of every save have one size).
#include <QImage>
#include <cstddef>
#include <functional>

namespace imaging {

// A new image of `size` in `format` whose pixels live in a picture block:
// rows top-down with QImage's usual 4-byte-aligned stride, contents
// undefined (not zeroed). Null when the size is empty or no memory is left.
// Small images come from QImage's own allocator. Safe from any thread.
QImage NewPictureImage(QSize size, QImage::Format format);

// `source` converted to `format` into a picture block, a band of rows at a
// time (exactly QImage::convertToFormat's pixels, without a second whole
// picture of scratch memory). Null when the source is null or memory is out.
QImage ConvertToPictureImage(const QImage& source, QImage::Format format);

// Whether `image`'s pixels are a picture block (for tests and benchmarks).
bool IsPictureImage(const QImage& image);

// Raw blocks, for buffers that are not images. Contents undefined; a block
// is given back with FreePictureBlock and the same size.
void* AllocatePictureBlock(std::size_t bytes);
void FreePictureBlock(void* block, std::size_t bytes);

// Returns every kept block to the system.
void ReleaseKeptPictureBlocks();

// Memory held only to make a later step quicker (a block kept for reuse,
// the clipboard's BMP beside its PNG) is let go when a step needs the room,
// rather than pushing the machine into swapping or the OOM killer. A holder
// registers how to let its memory go; `release` may be called on any thread
// and must not wait for the user-interface thread. The id unregisters it.
int AddSpareMemory(std::function<void()> release);
void RemoveSpareMemory(int id);
// Lets every spare go: the kept blocks and whatever registered.
void ReleaseSpareMemory();

// Buffers of 4 MiB and more go back to the system when freed. The C
// library maps each allocation above a threshold on its own and unmaps it
// when it is freed, but after the first such buffer is freed it raises the
// threshold to that buffer's size (up to 32 MiB): from then on every buffer
// of a few megabytes (a band of the PNG writer, the screen's halvings of the
// picture, a detector's scaled copy) comes from the heap, whose freed memory
// mostly stays with the process. Measured by bench/peak_memory.sh on a
// 24-megapixel photo: 0.2 times the picture's size of the run's peak
// (3.34 to 3.14 times). Call
// once, before any thread starts.
void KeepBigBuffersMapped();

#ifdef VELMORA_TEST_HOOKS
// Test builds only: the next picture block asked for throws std::bad_alloc,
// as running out of memory in the middle of a step does. The built program
// also fails every block while the file named by VELMORA_TEST_NO_MEMORY_GATE
// exists.
void FailNextPictureBlockForTesting();
#endif

}  // namespace imaging
