/*
 * Serves the host file operations from a map of names to shared byte vectors. Opening or creating
 * a name adds an entry to handles_ that shares the file's vector, and the handle is that entry's
 * index. Closing only marks the entry, so a handle number is not given out twice.
 */
#include "support/memory_host_files.h"

#include <algorithm>

namespace tarnova::testing {

namespace {
// What the host says of a handle it never gave out.
const HostStatus kBadHandle = HostStatus::failed(ErrorCode::BadFileNumber);
}  // namespace

// Gives the name a new vector: handles open on the old one, and other names linked to it, keep the
// old bytes.
void MemoryHostFiles::put(const std::string& name, const std::string& bytes) {
  files_[name] = std::make_shared<Bytes>(bytes.begin(), bytes.end());
}

void MemoryHostFiles::link(const std::string& alias, const std::string& target) { files_[alias] = files_.at(target); }

std::string MemoryHostFiles::contents(const std::string& name) const {
  const auto& bytes = *files_.at(name);
  return std::string(bytes.begin(), bytes.end());
}

int MemoryHostFiles::openHandles() const {
  return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [](const Open& o) { return o.open; }));
}

// Null for a handle that is negative, past the end or closed. The pointer lasts until the next
// open, since growing handles_ may move its entries.
MemoryHostFiles::Open* MemoryHostFiles::handleAt(Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size() || !handles_[handle].open) return nullptr;
  return &handles_[handle];
}

HostStatus MemoryHostFiles::openRead(const std::string& name, Handle& handle) {
  if (openReadFault) return *openReadFault;
  const auto found = files_.find(name);
  if (found == files_.end()) return HostStatus::failed(ErrorCode::FileNotFound);
  handles_.push_back({found->second});
  handle = static_cast<Handle>(handles_.size() - 1);
  return HostStatus::done();
}

HostStatus MemoryHostFiles::create(const std::string& name, std::span<const Handle> keepIntact, Handle& handle) {
  if (createFault) return *createFault;
  if (const auto found = files_.find(name); found != files_.end()) {
    // Vectors are compared, not names, so a file open under a linked name is refused too, before
    // anything is cleared.
    for (const Handle open : keepIntact) {
      if (const Open* o = handleAt(open); o != nullptr && o->file == found->second) {
        return HostStatus::failed(ErrorCode::FileAlreadyOpen);
      }
    }
  }
  auto& file = files_[name];
  if (file) {
    file->clear();  // replaced in place, as truncating a linked file would
  } else {
    file = std::make_shared<Bytes>();
  }
  handles_.push_back({file});
  handle = static_cast<Handle>(handles_.size() - 1);
  return HostStatus::done();
}

HostStatus MemoryHostFiles::openPrinter(int index, Handle& handle) {
  if (printerFault) return *printerFault;
  return create("printer" + std::to_string(index), {}, handle);
}

HostStatus MemoryHostFiles::read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  Open* open = handleAt(handle);
  if (open == nullptr) return kBadHandle;
  // Reads are counted only while a fault is set, so readFaultAt counts from then on; at 2, the
  // third read fails.
  if (readFault && reads_++ == readFaultAt) return *readFault;
  const Bytes& bytes = *open->file;
  // The inner min keeps the unsigned subtraction from wrapping. With 300 bytes and position 256, a
  // read of 128 gets 44 and the next gets 0.
  got = std::min(size, bytes.size() - std::min(bytes.size(), open->position));
  std::copy_n(bytes.begin() + static_cast<long>(open->position), got, buffer);
  open->position += got;
  return HostStatus::done();
}

HostStatus MemoryHostFiles::write(Handle handle, const std::uint8_t* buffer, std::size_t size) {
  Open* open = handleAt(handle);
  if (open == nullptr) return kBadHandle;
  // The failed call is counted too, so the fault strikes once and the next write goes through.
  if (writeFault && writes_ == writeFaultAt) {
    ++writes_;
    return *writeFault;
  }
  ++writes_;
  bytesWritten_ += size;
  if (!discardWrites) open->file->insert(open->file->end(), buffer, buffer + size);
  return HostStatus::done();
}

HostStatus MemoryHostFiles::close(Handle handle) {
  Open* open = handleAt(handle);
  if (open == nullptr) return kBadHandle;
  // Closed even when a fault is reported: a second close gets kBadHandle.
  open->open = false;
  return closeFault.value_or(HostStatus::done());
}

bool MemoryHostFiles::sameFile(Handle handle, const std::string& name) {
  Open* open = handleAt(handle);
  const auto found = files_.find(name);
  return open != nullptr && found != files_.end() && found->second == open->file;
}

}  // namespace tarnova::testing
