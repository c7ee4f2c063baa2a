#include "platform/pc/ports.h"

namespace pc {

uint8_t PortBus::In(uint16_t port) {
  auto it = ports_.find(port);
  if (it == ports_.end() || it->second.handler == nullptr) return 0xFF;
  ++it->second.reads;
  return it->second.handler->Read(port);
}

void PortBus::Out(uint16_t port, uint8_t value) {
  auto it = ports_.find(port);
  if (it != ports_.end() && it->second.handler != nullptr) it->second.handler->Write(port, value);
}

uint64_t PortBus::ReadCount(uint16_t port) const {
  auto it = ports_.find(port);
  return it == ports_.end() ? 0 : it->second.reads;
}

void PortBus::Register(uint16_t port, PortHandler* handler) {
  ports_[port].handler = handler;
}

void PortBus::Unregister(uint16_t port, const PortHandler* handler) {
  auto it = ports_.find(port);
  if (it != ports_.end() && it->second.handler == handler) it->second.handler = nullptr;
}

PortHandler::PortHandler(PortBus& bus, std::initializer_list<uint16_t> ports)
    : bus_(bus), ports_(ports) {
  for (uint16_t port : ports_) bus_.Register(port, this);
}

PortHandler::~PortHandler() {
  for (uint16_t port : ports_) bus_.Unregister(port, this);
}

}  // namespace pc
