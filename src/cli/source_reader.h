#pragma once
// A SOURCE read in large blocks, as the dialogue reads it: every byte up to
// the first Ctrl-Z or the true end of the data. The bytes after a Ctrl-Z are
// read too, but only counted (for the warning).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/paths.h"

namespace tarnova::cli {

/// Where a file found beneath a folder SOURCE is, as the walk found it.
struct FoundAt {
  int folder = -1;  // the folder, held open by the walk while the job runs
  std::string name;
  FileId id;
};

class SourceReader {
 public:
  /// Opens `path`; "-" is standard input. A folder is refused (EISDIR).
  /// `error` gets the host's error number when it cannot be read.
  SourceReader(const std::string& path, int& error);
  /// Opens the file a folder walk found, by its name in the folder the walk
  /// holds open, and only as the very file it found: a link or another file
  /// put in its place since is not opened (replacedSinceFound()).
  SourceReader(const std::string& path, const FoundAt& found, int& error);
  ~SourceReader();
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  /// The next bytes of the program; empty at its end, or when reading fails
  /// (error() says so) or is cut short by a signal that asks the run to end.
  std::string_view next();
  /// From the next read on, blocks of `size` bytes where they are smaller:
  /// what an earlier next() gave stays as it is until then.
  void readBlocksOf(std::size_t size) { wantedBlock_ = size; }
  /// Reads the block the next call of next() gives, now, and shows it, when
  /// next() will give it whole (a file of a folder, no end mark in it);
  /// else nothing. What next() gave last stays as it is.
  std::string_view peekNext();
  /// The program's first bytes, up to `count` of them (fewer at its end or
  /// its end mark), read before anything is handed on: next() then gives
  /// them first.
  std::string_view opening(std::size_t count);
  int error() const { return error_; }
  /// Another file, or a link, took the found file's name before it was opened.
  bool replacedSinceFound() const { return replacedSinceFound_; }
  /// The bytes that came after the Ctrl-Z end mark (in a pipe, those read
  /// with it), and whether any of them is more than zero filler.
  std::uint64_t afterEndMark() const { return afterEndMark_; }
  bool sawEndMark() const { return ended_; }
  bool textAfterEndMark() const { return textAfterEndMark_; }
  /// Whether any of them is more than filler, zero bytes or more Ctrl-Z
  /// (with which old systems filled a file's last record).
  bool moreThanFillerAfterEndMark() const { return moreThanFiller_; }
  /// Whether afterEndMark() counts every byte there was (a file of a folder,
  /// or a pipe read on to its end).
  bool countedToTheEnd() const { return regular_ || countedToTheEnd_; }
  /// After the end mark, in a pipe: reads on to the pipe's end, so that what
  /// followed the mark is counted as in a file (a record's zero filler).
  /// Never on a device, which may stay open after the mark.
  void readOnAfterEndMark();
  /// A device (/dev/zero, a serial line): a stream of bytes, no saved file.
  bool isDevice() const { return characterDevice_; }
  /// A file of a folder, and its descriptor, for reading it again.
  bool isRegular() const { return regular_; }
  int descriptor() const { return fd_; }
  /// How many names the file has (hard links), as it was opened.
  std::uint64_t links() const { return links_; }

  /// How a file of a folder was changed while it was read, judged at its
  /// end: the output may then match neither the old text nor the new.
  enum class Change { None, Resized, Written, Replaced };
  Change changedWhileRead() const;
  std::uint64_t sizeWhenOpened() const { return size_; }
  /// A file of a folder: its length and time of change when opened.
  std::optional<FileStamp> stampWhenOpened() const { return stamp_; }
  std::uint64_t sizeNow() const;

 private:
  int fd_ = -1;
  bool ownsFd_ = false;
  std::string path_;  // "" for standard input
  void noteAfterEndMark(std::string_view bytes);
  /// What the source is, once it is open: `st` is what fstat said of it
  /// (nothing when it could not say).
  void look(const struct stat* st, int& error);
  /// One read of a block into block_, or the one peekNext made.
  ssize_t readBlock();
  /// Up to `size` bytes into `buffer`: one read, or for a block larger than
  /// the usual one, reads of that size until it is full, the file ends, a
  /// read fails or a signal waits (io::readSome looks before each read).
  ssize_t readInto(char* buffer, std::size_t size) const;

  bool replacedSinceFound_ = false;
  bool regular_ = false;
  bool characterDevice_ = false;
  bool countedToTheEnd_ = false;
  std::uint64_t size_ = 0;  // a regular file's size when opened, if not 0
  std::optional<FileStamp> stamp_;
  dev_t device_ = 0;  // and its identity
  ino_t inode_ = 0;
  std::uint64_t links_ = 1;
  std::uint64_t read_ = 0;
  bool ended_ = false;  // the end mark came
  bool atEnd_ = false;  // the file has no more bytes
  int error_ = 0;
  std::uint64_t afterEndMark_ = 0;
  bool textAfterEndMark_ = false;
  bool moreThanFiller_ = false;
  std::unique_ptr<char[]> block_;
  std::size_t blockSize_ = 0;
  std::size_t wantedBlock_ = 0;
  std::unique_ptr<char[]> spare_;  // the block peekNext reads
  std::size_t spareSize_ = 0;
  bool peeked_ = false;
  ssize_t peekCount_ = 0;
  int peekError_ = 0;
  bool peekedWhole_ = false;  // the block read ahead has no end mark
  bool openingRead_ = false;
  bool openingPending_ = false;  // next() gives the opening first
  std::string_view opening_;
  std::string held_;  // the opening, when it took more than one read
};

}  // namespace tarnova::cli
