// Whether two ways to a file reach the same file, told by the file's
// identity on its volume rather than by its name.
#ifndef TAVRICK_UNITS_FILEID_H
#define TAVRICK_UNITS_FILEID_H

#include <cstdio>

namespace qub {

// True when `path` names the file that `open` reads (through any link, hard
// link or other spelling of its name); false when it names another file,
// none, or either cannot be examined.
bool sameFile(std::FILE* open, const char* path);

}  // namespace qub

#endif
