#include "wrapper/break_class_table.h"

namespace tarnova {

BreakClassTable fillBreakClassTable() {
  BreakClassTable table;
  // Entry 0 is never set: a zero byte never ends a row.
  for (int code = 1; code <= 256; ++code) table.entries[code] = -1;
  for (int code = '0'; code <= '9'; ++code) table.entries[code] = 0;
  for (int code = 'A'; code <= 'Z'; ++code) {
    table.entries[code] = 0;
    table.entries[code + 32] = 0;
  }
  // Carriage return, "#", "&", ".", "!", "%" and the quotation mark.
  for (int code : {13, 35, 38, 46, 33, 37, 34}) table.entries[code] = 0;
  return table;
}

}  // namespace tarnova
