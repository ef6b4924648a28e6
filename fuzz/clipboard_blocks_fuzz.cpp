// Feeds arbitrary bytes to the readers of the clipboard blocks (file list,
// bitmap header and the bitmap file made from it, virtual file descriptor)
// and checks that what they accept is consistent with the bytes.
//   build-fuzz/fuzz/clipboard_blocks_fuzz -max_total_time=60 [corpus folder]
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/ClipboardBlocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace imaging;

  if (const auto list = DecodeDropFiles(data, size)) {
    if (list->namesOffset >= size) __builtin_trap();
    // Wide names written again read back the same.
    if (list->wide) {
      const QByteArray again = EncodeDropFiles(list->names);
      const auto reread = DecodeDropFiles(reinterpret_cast<const uint8_t*>(again.constData()),
                                          std::size_t(again.size()));
      if (!reread || reread->names != list->names) __builtin_trap();
    }
  }

  if (const auto header = ReadBitmapInfoHeader(data, size)) {
    if (size < kBitmapInfoHeaderSize || header->size > 0xFFFF) __builtin_trap();
    const QByteArray file = DibToBitmapFile(data, size);
    if (!file.isEmpty()) {
      // The file is the block behind a header whose offsets stay inside it.
      if (std::size_t(file.size()) != size + kBitmapFileHeaderSize) __builtin_trap();
      if (std::memcmp(file.constData() + kBitmapFileHeaderSize, data, size) != 0) __builtin_trap();
      uint32_t offBits;
      std::memcpy(&offBits, file.constData() + 10, 4);
      if (offBits < kBitmapFileHeaderSize + kBitmapInfoHeaderSize || offBits > std::size_t(file.size())) {
        __builtin_trap();
      }
      if (DibBitsOffset(*header) != offBits - kBitmapFileHeaderSize) __builtin_trap();
    }
  } else if (size >= kBitmapInfoHeaderSize) {
    __builtin_trap();
  }

  if (const auto group = DecodeFileGroupDescriptor(data, size)) {
    if (group->firstName.size() > qsizetype(kFileDescriptorNameChars)) __builtin_trap();
    if (group->count == 0 && !group->firstName.isEmpty()) __builtin_trap();
    if (group->count > 0 && size < 4 + kFileDescriptorSize) __builtin_trap();
  }
  return 0;
}
