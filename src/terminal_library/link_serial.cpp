// The serial link: port name and baud rate of the connection record, 8 data bits, no parity,
// one stop bit ("COMn" names map to the platform's serial devices).
#include <cstring>

#include "terminal_library/link.h"

namespace zt {

constexpr int kDefaultBaudRate = 115200;

std::unique_ptr<platform::ByteStream> OpenSerialTransport(const RbaCommSettings& settings,
                                                          std::string* peer, int* status,
                                                          std::string* error) {
  const std::string port(settings.serialPort,
                         strnlen(settings.serialPort, sizeof settings.serialPort));
  *peer = port;
  if (port.empty()) {
    *status = kRbaBadParameter;
    *error = "no serial port name";
    return nullptr;
  }
  const int baud = settings.baudRate > 0 ? settings.baudRate : kDefaultBaudRate;
  std::unique_ptr<platform::ByteStream> stream(platform::OpenSerial(port, baud, error));
  if (!stream) *status = kRbaConnectFailed;
  return stream;
}

}  // namespace zt
