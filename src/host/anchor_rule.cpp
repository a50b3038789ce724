// How a live boundary moves when its story is edited.
#include "host/model.h"

namespace sonavel::host {

long moveForInsert(long boundary, long at, long length) {
  return boundary > at ? boundary + length : boundary;
}

long moveForErase(long boundary, long start, long end) {
  if (boundary <= start) return boundary;
  if (boundary <= end) return start;
  return boundary - (end - start);
}

}  // namespace sonavel::host
