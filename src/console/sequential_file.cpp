#include "console/sequential_file.h"

#include <algorithm>

#include <cerrno>
#include <cstring>

#include "console/host_errors.h"
#include "console/interrupts.h"
#include "console/run_end.h"

namespace tarnova {

namespace {

[[noreturn]] void fail(ErrorCode code) { throw RunEnd::failure(code); }

// A host call given up because a signal asked the run to end is that
// ending, not a disk fault.
[[noreturn]] void failHost(HostOperation operation, int error) {
  if (error == EINTR && interrupts::pending() != 0) throw RunEnd::bySignal(interrupts::pending());
  fail(hostErrorCode(operation, error));
}

int printerIndex(Device device) {
  switch (device) {
    case Device::Printer1:
      return 0;
    case Device::Printer2:
      return 1;
    case Device::Printer3:
      return 2;
    default:
      return -1;
  }
}

bool unavailable(Device device) {
  return device == Device::Cassette || device == Device::Com1 || device == Device::Com2;
}

}  // namespace

SequentialFile::SequentialFile(HostFiles& host, Screen* screen, const FileName& name, Direction direction)
    : host_(&host), screen_(screen), name_(name), direction_(direction) {}

SequentialFile::SequentialFile(SequentialFile&& other) noexcept
    : host_(other.host_),
      screen_(other.screen_),
      name_(std::move(other.name_)),
      direction_(other.direction_),
      handle_(other.handle_),
      open_(other.open_),
      dataEnded_(other.dataEnded_),
      record_(other.record_),
      position_(other.position_),
      filled_(other.filled_),
      ahead_(other.ahead_) {
  other.open_ = false;
}

SequentialFile::~SequentialFile() {
  // Files are closed by the run's ending path; this only returns the handle
  // when a file object is dropped half-way through opening.
  if (open_) host_->close(handle_);
}

SequentialFile SequentialFile::openInput(HostFiles& host, const FileName& name) {
  if (unavailable(name.device)) fail(ErrorCode::DeviceUnavailable);
  if (name.device == Device::Screen || printerIndex(name.device) >= 0) fail(ErrorCode::BadFileMode);
  SequentialFile file(host, nullptr, name, Direction::Input);
  if (name.device == Device::Keyboard) return file;
  if (const int error = host.openRead(name.hostName(), file.handle_); error != 0) {
    failHost(HostOperation::OpenRead, error);
  }
  file.open_ = true;
  file.readRecord();
  return file;
}

SequentialFile SequentialFile::openOutput(HostFiles& host, Screen& screen, const FileName& name) {
  if (unavailable(name.device)) fail(ErrorCode::DeviceUnavailable);
  if (name.device == Device::Keyboard) fail(ErrorCode::BadFileMode);
  SequentialFile file(host, &screen, name, Direction::Output);
  if (name.device == Device::Screen) return file;
  if (const int printer = printerIndex(name.device); printer >= 0) {
    if (host.openPrinter(printer, file.handle_) != 0) fail(ErrorCode::DeviceUnavailable);
  } else if (const int error = host.create(name.hostName(), file.handle_); error != 0) {
    failHost(HostOperation::Create, error);
  }
  file.open_ = true;
  return file;
}

bool SequentialFile::refersTo(const FileName& other) const {
  if (name_.sameText(other)) return true;
  return name_.device == Device::None && other.device == Device::None && open_ &&
         host_->sameFile(handle_, other.hostName());
}

void SequentialFile::readRecord() {
  filled_ = 0;
  position_ = 0;
  const int error = host_->read(handle_, record_.data(), kRecordSize, filled_);
  if (error != 0) failHost(HostOperation::Read, error);
  // A short record is the last one: the data ends there, with no padding.
  if (filled_ < kRecordSize) dataEnded_ = true;
  const void* mark = std::memchr(record_.data(), kEndMark, filled_);
  ahead_ =
      mark == nullptr ? filled_ : static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - record_.data());
  // Nothing after an end mark is ever read.
  if (ahead_ < filled_) dataEnded_ = true;
}

bool SequentialFile::atEndOfRecord() {
  // Reading from the keyboard has no end to test for.
  if (name_.device == Device::Keyboard) fail(ErrorCode::IllegalFunctionCall);
  if (dataEnded_) return true;
  readRecord();
  return ahead_ == 0;
}

void SequentialFile::write(std::string_view bytes) {
  if (name_.device == Device::Screen) {
    for (char c : bytes) screen_->put(static_cast<std::uint8_t>(c));
    return;
  }
  if (name_.device != Device::None) {
    // Printers take bytes as they come: no records, no end mark.
    const int error = host_->write(handle_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (error != 0) failWrite(error);
    return;
  }
  while (!bytes.empty()) {
    const std::size_t take = std::min(bytes.size(), kRecordSize - position_);
    std::copy_n(bytes.begin(), take, record_.begin() + static_cast<long>(position_));
    position_ += take;
    bytes.remove_prefix(take);
    if (position_ == kRecordSize) writeRecord();
  }
}

void SequentialFile::writeRecord() {
  if (const int error = host_->write(handle_, record_.data(), kRecordSize); error != 0) failWrite(error);
  position_ = 0;
}

void SequentialFile::failWrite(int error) {
  // Writing the end mark would only fail again: the file is given up as it is.
  host_->close(handle_);
  open_ = false;
  failHost(HostOperation::Write, error);
}

void SequentialFile::close() {
  if (!open_) return;
  if (direction_ == Direction::Output && name_.device == Device::None) {
    record_[position_] = kEndMark;
    std::fill(record_.begin() + static_cast<long>(position_) + 1, record_.end(), 0);
    writeRecord();
  }
  open_ = false;
  if (const int error = host_->close(handle_); error != 0) failHost(HostOperation::Close, error);
}

}  // namespace tarnova
