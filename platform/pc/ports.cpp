/*
 * Routes port reads and writes to the handler registered for a port number. Find is the shared
 * lookup: ports below 400h index an array and so have an entry from the start, while higher ones
 * get a map entry at their first registration. A PortHandler enters itself for its ports when
 * built and withdraws when destroyed.
 */
#include "platform/pc/ports.h"

namespace pc {

PortBus::Entry* PortBus::Find(uint16_t port) {
  if (port < kDirectPorts) return &direct_[port];
  auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : &it->second;
}

const PortBus::Entry* PortBus::Find(uint16_t port) const {
  if (port < kDirectPorts) return &direct_[port];
  auto it = ports_.find(port);
  return it == ports_.end() ? nullptr : &it->second;
}

uint8_t PortBus::In(uint16_t port) {
  Entry* entry = Find(port);
  if (entry == nullptr || entry->handler == nullptr) return 0xFF;
  ++entry->reads;
  return entry->handler->Read(port);
}

void PortBus::Out(uint16_t port, uint8_t value) {
  Entry* entry = Find(port);
  if (entry != nullptr && entry->handler != nullptr) entry->handler->Write(port, value);
}

uint64_t PortBus::ReadCount(uint16_t port) const {
  const Entry* entry = Find(port);
  return entry == nullptr ? 0 : entry->reads;
}

void PortBus::Register(uint16_t port, PortHandler* handler) {
  if (port < kDirectPorts) {
    direct_[port].handler = handler;
  } else {
    ports_[port].handler = handler;
  }
}

void PortBus::Unregister(uint16_t port, const PortHandler* handler) {
  Entry* entry = Find(port);
  // Only the current holder is removed: if a later handler took the port over, destroying the
  // earlier one leaves it alone. The entry and its read count stay.
  if (entry != nullptr && entry->handler == handler) entry->handler = nullptr;
}

PortHandler::PortHandler(PortBus& bus, std::initializer_list<uint16_t> ports)
    : bus_(bus), ports_(ports) {
  for (uint16_t port : ports_) bus_.Register(port, this);
}

PortHandler::~PortHandler() {
  for (uint16_t port : ports_) bus_.Unregister(port, this);
}

}  // namespace pc
