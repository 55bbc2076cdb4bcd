// The FAT volume of a card image that begins with a partition table (as a
// card formatted by the control does), read with the real tools.
#pragma once

#include <string>

#include "testsupport/process.h"

namespace testsupport {

// mtools' name of the volume: the image and the byte offset of its first
// partition ("card.img@@16384").
[[nodiscard]] std::string CardImageVolume(const std::string& image);

// A file on the card, byte for byte, through mtype; `name` as mtools takes it
// ("Harbour North.qcm", "HARBOU~1.QCM").
[[nodiscard]] CommandResult CardImageFile(const std::string& image, const std::string& name);

// fsck.fat -n on the volume, copied out of the image to `scratch` first (the
// tool reads a volume from its start).
[[nodiscard]] CommandResult FsckCardImage(const std::string& image, const std::string& scratch);

}  // namespace testsupport
