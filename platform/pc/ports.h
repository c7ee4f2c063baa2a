#ifndef LISTUPD_PLATFORM_PC_PORTS_H_
#define LISTUPD_PLATFORM_PC_PORTS_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <vector>

namespace pc {

class PortHandler;

// The I/O address space: which device answers at which port. A port without a handler reads FFh
// and ignores writes. The bus counts the reads of every port that has a handler, so tests can
// see how often a program polled a status port.
class PortBus {
 public:
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  uint64_t ReadCount(uint16_t port) const;

 private:
  friend class PortHandler;
  struct Entry {
    PortHandler* handler = nullptr;
    uint64_t reads = 0;
  };
  void Register(uint16_t port, PortHandler* handler);
  void Unregister(uint16_t port, const PortHandler* handler);
  // The entry of Port, or nullptr when none was ever registered there.
  Entry* Find(uint16_t port);
  const Entry* Find(uint16_t port) const;
  // The ports of the PC's adapters (below 400h) are found by their number; the others by a map.
  static constexpr uint16_t kDirectPorts = 0x400;
  std::array<Entry, kDirectPorts> direct_{};
  std::unordered_map<uint16_t, Entry> ports_;
};

// A device's ports. The handler registers itself on the bus at construction and unregisters at
// destruction, so a device never outlives its ports nor its ports the device. REQUIRES: the bus
// outlives the handler.
class PortHandler {
 public:
  PortHandler(const PortHandler&) = delete;
  PortHandler& operator=(const PortHandler&) = delete;
  virtual ~PortHandler();

  virtual uint8_t Read(uint16_t port) = 0;
  virtual void Write(uint16_t port, uint8_t value) = 0;

 protected:
  PortHandler(PortBus& bus, std::initializer_list<uint16_t> ports);

 private:
  PortBus& bus_;
  std::vector<uint16_t> ports_;
};

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_PORTS_H_
