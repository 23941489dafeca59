#pragma once
// An open file of the run: a disk file read or written in whole 128-byte
// records with a Ctrl-Z end mark, or a device that takes bytes as they come.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "console/file_name.h"
#include "console/host_files.h"
#include "console/screen.h"

namespace tarnova {

/// A flag that a move takes along, leaving it false behind: the moved-from
/// object no longer owns what the flag stands for.
class MovedFlag {
 public:
  MovedFlag() = default;
  MovedFlag(MovedFlag&& other) noexcept : value_(std::exchange(other.value_, false)) {}
  MovedFlag& operator=(bool value) {
    value_ = value;
    return *this;
  }
  explicit operator bool() const { return value_; }

 private:
  bool value_ = false;
};

class SequentialFile {
 public:
  static constexpr std::size_t kRecordSize = 128;
  /// An input file's first bytes are read at once, two records of them, so
  /// that what it holds can be judged before anything is done with it.
  static constexpr std::size_t kOpening = 2 * kRecordSize;
  static constexpr std::uint8_t kEndMark = 26;  // Ctrl-Z
  /// Records gathered per host write for a file made by createAtPath.
  static constexpr std::size_t kHostBlockRecords = 1024;
  enum class Direction { Input, Output };
  /// How an output file is written: in whole records, a statement end after
  /// each print statement and a Ctrl-Z with zero filler at the close (the
  /// dialogue's form); or as plain text, the printed bytes alone.
  enum class Form { Records, Plain };

  /// Opens for input and reads the first record at once.
  static SequentialFile openInput(HostReader& host, const FileName& name);
  /// Creates (or replaces) a disk file, or opens an output device. `screen`
  /// receives what is printed to SCRN. The disk files open as `keepIntact`
  /// are never replaced: naming one fails with "File already open".
  static SequentialFile openOutput(HostWriter& host, Screen& screen, const FileName& name,
                                   std::span<const HostHandle> keepIntact = {});
  /// Creates the output the host knows by `path`, none of the dialogue's
  /// name rules applied (the command line's paths of any length), written in
  /// large blocks.
  static SequentialFile createAtPath(HostWriter& host, const std::string& path, Form form);

  /// Where the first end mark stands in `bytes`, or their length: nothing
  /// after it is ever read.
  static std::size_t untilEndMark(std::string_view bytes);

  SequentialFile(SequentialFile&& other) noexcept = default;
  SequentialFile& operator=(SequentialFile&&) = delete;
  ~SequentialFile();

  Direction direction() const { return direction_; }
  /// Whether `other` names this very file, by its text or on the host.
  bool refersTo(const FileName& other) const;
  /// The host's handle of an open disk file.
  std::optional<HostHandle> diskHandle() const {
    if (!open_ || name_.device != Device::None) return std::nullopt;
    return handle_;
  }

  /// True when no byte remains or the next byte is the end mark; reads the
  /// next record ahead when the current one is used up.
  bool atEnd() {
    if (position_ < ahead_) return false;
    return position_ < filled_ || atEndOfRecord();  // before the end mark, or past the record
  }
  /// The next byte; call only when atEnd() is false.
  std::uint8_t readByte() { return record_[position_++]; }
  /// The bytes of the current record still to be read, up to any end mark;
  /// at least one when atEnd() is false.
  std::string_view bytesAhead() const {
    return {reinterpret_cast<const char*>(record_.data() + position_), ahead_ - position_};
  }
  /// Reads `count` of the bytes ahead at once.
  void skip(std::size_t count) { position_ += count; }
  /// Input: the first bytes of the file, up to kOpening of them and up to
  /// its end mark, as they were when it was opened.
  std::string_view opening() const { return {reinterpret_cast<const char*>(record_.data()), openingLength_}; }

  /// Adds bytes; each record (or block of records) is written to the host as
  /// soon as it is full.
  void write(std::string_view bytes);
  /// One string item of a print statement, and the statement end when it
  /// ends the statement: CR LF in a file, CR on SCRN, nothing in the plain
  /// form (the printed line keeps its own end).
  void print(std::string_view bytes, bool endsStatement);
  /// What print puts after an item that ends the statement.
  std::string_view statementEnd() const;
  /// Plain output: hands what it holds to the host now (between two lines
  /// shown on a terminal in different ways).
  void flush();
  /// Output: the end mark, then the last record filled with zero bytes
  /// (plain: the bytes of the last record as they are). Safe to call more
  /// than once.
  void close();
  /// Output: gives the file up without its end mark (see
  /// HostWriter::discard). What it holds of whole print statements is handed
  /// over first, so that a stream keeps every line printed before the
  /// ending. Safe to call more than once.
  void discard();

 private:
  SequentialFile(HostReader* reader, HostWriter* writer, Screen* screen, const FileName& name, Direction direction);
  HostStatus closeOnHost() { return reader_ != nullptr ? reader_->close(handle_) : writer_->close(handle_); }
  void readRecord(std::size_t size = kRecordSize);
  bool atEndOfRecord();
  void allocateBlock(std::size_t size);
  /// Gives the first `size` bytes of the output block to the host.
  void writeBlock(std::size_t size);
  /// Gives up the host file after a write failure, without its end mark.
  [[noreturn]] void failWrite(HostStatus status);

  HostReader* reader_;  // an input file's host
  HostWriter* writer_;  // an output file's host
  Screen* screen_;
  FileName name_;
  Direction direction_;
  Form form_ = Form::Records;
  HostHandle handle_ = -1;
  MovedFlag open_;  // the host file must still be closed
  bool dataEnded_ = false;
  std::array<std::uint8_t, kOpening> record_{};  // the first two records at the start, then one at a time
  // Output: the bytes collected for the host, a record at a time for the
  // dialogue's files, many records for the command line's.
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t blockSize_ = 0;
  std::size_t position_ = 0;  // next byte to read, or bytes collected for writing
  std::size_t filled_ = 0;    // valid bytes of an input record
  std::size_t ahead_ = 0;     // where the record's end mark is, or filled_
  std::size_t openingLength_ = 0;
};

}  // namespace tarnova
