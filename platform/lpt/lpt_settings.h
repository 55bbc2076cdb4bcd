// The card reader's settings, from the environment:
//   QP_LPT_ROUTE       "driver" (the port driver's requests) or "ports" (the
//                      port registers); unset: as the system's family says.
//   QP_LPT<n>_CARD<k>  the image file of the card in position k (1 or 2) of
//                      the reader on port n (1 or 2); unset: no card there.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class LptRoute { System, Driver, Ports };

[[nodiscard]] LptRoute LptRouteSetting();
[[nodiscard]] std::string LptCardImageSetting(uint16_t port, int position);

}  // namespace platform
