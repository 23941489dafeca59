#include "support/memory_host_files.h"

#include <algorithm>
#include <cerrno>

namespace tarnova::testing {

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

MemoryHostFiles::Open* MemoryHostFiles::handleAt(Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size() || !handles_[handle].open) return nullptr;
  return &handles_[handle];
}

int MemoryHostFiles::openRead(const std::string& name, Handle& handle) {
  if (openReadError != 0) return openReadError;
  const auto found = files_.find(name);
  if (found == files_.end()) return ENOENT;
  handles_.push_back({found->second});
  handle = static_cast<Handle>(handles_.size() - 1);
  return 0;
}

int MemoryHostFiles::create(const std::string& name, Handle& handle) {
  if (createError != 0) return createError;
  auto& file = files_[name];
  if (file) {
    file->clear();  // replaced in place, as truncating a linked file would
  } else {
    file = std::make_shared<Bytes>();
  }
  handles_.push_back({file});
  handle = static_cast<Handle>(handles_.size() - 1);
  return 0;
}

int MemoryHostFiles::openPrinter(int index, Handle& handle) {
  if (printerError != 0) return printerError;
  return create("printer" + std::to_string(index), handle);
}

int MemoryHostFiles::read(Handle handle, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  Open* open = handleAt(handle);
  if (open == nullptr) return EBADF;
  if (readError != 0 && reads_++ == readErrorAt) return readError;
  const Bytes& bytes = *open->file;
  got = std::min(size, bytes.size() - std::min(bytes.size(), open->position));
  std::copy_n(bytes.begin() + static_cast<long>(open->position), got, buffer);
  open->position += got;
  return 0;
}

int MemoryHostFiles::write(Handle handle, const std::uint8_t* buffer, std::size_t size) {
  Open* open = handleAt(handle);
  if (open == nullptr) return EBADF;
  if (writeError != 0 && writes_ == writeErrorAt) {
    ++writes_;
    return writeError;
  }
  ++writes_;
  open->file->insert(open->file->end(), buffer, buffer + size);
  return 0;
}

int MemoryHostFiles::close(Handle handle) {
  Open* open = handleAt(handle);
  if (open == nullptr) return EBADF;
  open->open = false;
  return closeError;
}

bool MemoryHostFiles::sameFile(Handle handle, const std::string& name) {
  Open* open = handleAt(handle);
  const auto found = files_.find(name);
  return open != nullptr && found != files_.end() && found->second == open->file;
}

}  // namespace tarnova::testing
