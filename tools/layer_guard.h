// Forced into every file of the console and wrapper layers (gcc -include):
// first the standard headers those layers may use, so that everything they
// declare is declared already, then the names of the host's functions are
// poisoned. A console or wrapper file that names one of them does not
// compile, even in an inline function or a template no object ever calls,
// where the layer check (tools/check_layers.py) would see no symbol.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cctype>
#include <climits>
#include <compare>
#include <concepts>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// Files, streams and the terminal.
#pragma GCC poison fopen fdopen freopen popen pclose tmpfile fputs fputc puts putchar fprintf printf vprintf
#pragma GCC poison vfprintf dprintf perror fgets fgetc getchar scanf fscanf fflush fwrite fread
#pragma GCC poison creat openat unlink unlinkat renameat mkdir rmdir chdir getcwd opendir readdir closedir
#pragma GCC poison isatty ttyname ioctl fcntl tcgetattr tcsetattr mmap dup dup2 pipe
// The process and its surroundings.
#pragma GCC poison getenv secure_getenv setenv unsetenv putenv system fork vfork execve execvp execl
#pragma GCC poison setlocale nanosleep usleep gettimeofday clock_gettime sigaction sigprocmask
#pragma GCC poison socket connect dlopen dlsym
// errno is a macro: gone, and poisoned with what it stands for.
#undef errno
#pragma GCC poison errno __errno_location
