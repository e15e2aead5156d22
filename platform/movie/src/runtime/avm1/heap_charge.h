#pragma once
// What something outside the script heap (a clip's drawing) costs on it, for as long as it lives.
#include <cstddef>
#include <memory>
#include <utility>

#include "value.h"

namespace movie::avm1 {

class HeapCharge {
 public:
  explicit HeapCharge(std::shared_ptr<HeapMeter> meter) : meter_(std::move(meter)) {}
  HeapCharge(const HeapCharge&) = delete;
  HeapCharge& operator=(const HeapCharge&) = delete;
  ~HeapCharge() {
    if (meter_) meter_->bytes -= counted_;
  }
  // The cost is now `bytes`; the meter moves by the difference (wrapping back when it shrinks).
  void set(std::size_t bytes) {
    if (meter_) meter_->bytes += bytes - counted_;
    counted_ = bytes;
  }

 private:
  std::shared_ptr<HeapMeter> meter_;
  std::size_t counted_ = 0;
};

}  // namespace movie::avm1
