#include "console/sequential_file.h"

#include <algorithm>
#include <cstring>

#include "console/interrupts.h"
#include "console/run_end.h"

namespace tarnova {

namespace {

[[noreturn]] void fail(ErrorCode code) { throw RunEnd::failure(code); }

// A host call given up because a signal asked the run to end is that
// ending, not a disk fault.
[[noreturn]] void failHost(HostStatus status) {
  if (status.wasInterrupted()) throw RunEnd::forSignal(interrupts::pending());
  throw status.ending();
}

// An empty view may carry no pointer at all, which memcpy must not be given.
void copyInto(std::uint8_t* to, std::string_view from) {
  if (!from.empty()) std::memcpy(to, from.data(), from.size());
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

constexpr std::string_view kScreenStatementEnd = "\r";
constexpr std::string_view kFileStatementEnd = "\r\n";

SequentialFile::SequentialFile(HostReader* reader, HostWriter* writer, Screen* screen, const FileName& name,
                               Direction direction)
    : reader_(reader), writer_(writer), screen_(screen), name_(name), direction_(direction) {}

SequentialFile::~SequentialFile() {
  // Files are closed by the run's ending path; this only returns the handle
  // when a file object is dropped half-way through opening.
  if (open_) closeOnHost();
}

SequentialFile SequentialFile::openInput(HostReader& host, const FileName& name) {
  if (unavailable(name.device)) fail(ErrorCode::DeviceUnavailable);
  if (name.device == Device::Screen || printerIndex(name.device) >= 0) fail(ErrorCode::BadFileMode);
  SequentialFile file(&host, nullptr, nullptr, name, Direction::Input);
  if (name.device == Device::Keyboard) return file;
  if (const HostStatus status = host.openRead(name.hostName(), file.handle_); !status.ok()) failHost(status);
  file.open_ = true;
  file.readRecord(kOpening);
  file.openingLength_ = file.ahead_;
  return file;
}

SequentialFile SequentialFile::openOutput(HostWriter& host, Screen& screen, const FileName& name,
                                          std::span<const HostHandle> keepIntact) {
  if (unavailable(name.device)) fail(ErrorCode::DeviceUnavailable);
  if (name.device == Device::Keyboard) fail(ErrorCode::BadFileMode);
  SequentialFile file(nullptr, &host, &screen, name, Direction::Output);
  if (name.device == Device::Screen) return file;
  if (const int printer = printerIndex(name.device); printer >= 0) {
    // Whatever keeps a printer from opening, it is not there for the run.
    if (const HostStatus status = host.openPrinter(printer, file.handle_); !status.ok()) {
      failHost(status.wasInterrupted() ? status : HostStatus::failed(ErrorCode::DeviceUnavailable));
    }
  } else if (const HostStatus status = host.create(name.hostName(), keepIntact, file.handle_); !status.ok()) {
    failHost(status);
  }
  file.open_ = true;
  file.allocateBlock(kRecordSize);
  return file;
}

SequentialFile SequentialFile::createAtPath(HostWriter& host, const std::string& path, Form form) {
  FileName name;
  name.name = path;
  SequentialFile file(nullptr, &host, nullptr, name, Direction::Output);
  file.form_ = form;
  if (const HostStatus status = host.create(path, {}, file.handle_); !status.ok()) failHost(status);
  file.open_ = true;
  // Nothing is held back here: the records go to the host in large blocks.
  file.allocateBlock(kHostBlockRecords * kRecordSize);
  return file;
}

bool SequentialFile::refersTo(const FileName& other) const {
  if (name_.sameText(other)) return true;
  return name_.device == Device::None && other.device == Device::None && open_ && reader_ != nullptr &&
         reader_->sameFile(handle_, other.hostName());
}

std::size_t SequentialFile::untilEndMark(std::string_view bytes) {
  const void* mark = std::memchr(bytes.data(), kEndMark, bytes.size());
  return mark == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(mark) - bytes.data());
}

void SequentialFile::readRecord(std::size_t size) {
  filled_ = 0;
  position_ = 0;
  if (const HostStatus status = reader_->read(handle_, record_.data(), size, filled_); !status.ok()) {
    failHost(status);
  }
  // A short record is the last one: the data ends there, with no padding.
  if (filled_ < size) dataEnded_ = true;
  ahead_ = untilEndMark({reinterpret_cast<const char*>(record_.data()), filled_});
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
    const HostStatus status =
        writer_->write(handle_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (!status.ok()) failWrite(status);
    return;
  }
  // Most prints fit in the block being filled.
  const std::size_t capacity = blockSize_;
  if (bytes.size() < capacity - position_) {
    copyInto(block_.get() + position_, bytes);
    position_ += bytes.size();
    return;
  }
  while (!bytes.empty()) {
    // Whole blocks of a large print go to the host as they are, where the
    // blocks are the host's own (the command line's files).
    if (position_ == 0 && bytes.size() >= capacity && capacity == kHostBlockRecords * kRecordSize) {
      const std::size_t whole = bytes.size() / capacity * capacity;
      if (const HostStatus status = writer_->write(handle_, reinterpret_cast<const std::uint8_t*>(bytes.data()), whole);
          !status.ok()) {
        failWrite(status);
      }
      bytes.remove_prefix(whole);
      continue;
    }
    const std::size_t take = std::min(bytes.size(), capacity - position_);
    copyInto(block_.get() + position_, bytes.substr(0, take));
    position_ += take;
    bytes.remove_prefix(take);
    if (position_ == capacity) writeBlock(capacity);
  }
}

void SequentialFile::allocateBlock(std::size_t size) {
  // Every byte is written before it is given to the host.
  block_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  blockSize_ = size;
}

std::string_view SequentialFile::statementEnd() const {
  if (form_ == Form::Plain) return {};
  return name_.device == Device::Screen ? kScreenStatementEnd : kFileStatementEnd;
}

void SequentialFile::print(std::string_view bytes, bool endsStatement) {
  if (!endsStatement || form_ == Form::Plain) return write(bytes);
  const std::string_view end = statementEnd();
  // A line and its statement end mostly fit in the block being filled.
  if (name_.device == Device::None && bytes.size() + end.size() < blockSize_ - position_) {
    copyInto(block_.get() + position_, bytes);
    copyInto(block_.get() + position_ + bytes.size(), end);
    position_ += bytes.size() + end.size();
    return;
  }
  write(bytes);
  write(end);
}

void SequentialFile::writeBlock(std::size_t size) {
  if (const HostStatus status = writer_->write(handle_, block_.get(), size); !status.ok()) failWrite(status);
  position_ = 0;
}

void SequentialFile::failWrite(HostStatus status) {
  // Writing the end mark would only fail again: the file is given up as it is.
  writer_->close(handle_);
  open_ = false;
  failHost(status);
}

void SequentialFile::flush() {
  // Records keep their place in the file: only the plain form hands a part over.
  if (open_ && form_ == Form::Plain && name_.device == Device::None && position_ != 0) writeBlock(position_);
}

void SequentialFile::close() {
  if (!open_) return;
  if (direction_ == Direction::Output && name_.device == Device::None) {
    if (form_ == Form::Records) {
      // The end mark, and zero bytes to the end of its record.
      const std::size_t end = (position_ / kRecordSize + 1) * kRecordSize;
      block_[position_] = kEndMark;
      std::fill(block_.get() + position_ + 1, block_.get() + end, 0);
      writeBlock(end);
    } else if (position_ != 0) {
      writeBlock(position_);
    }
  }
  open_ = false;
  if (const HostStatus status = closeOnHost(); !status.ok()) failHost(status);
}

void SequentialFile::discard() {
  if (!open_) return;
  open_ = false;
  // Only whole print statements are ever held; a failing hand-over only
  // shortens what the stream gets.
  if (direction_ == Direction::Output && name_.device == Device::None && position_ != 0) {
    writer_->write(handle_, block_.get(), position_);
    position_ = 0;
  }
  writer_->discard(handle_);
}

}  // namespace tarnova
