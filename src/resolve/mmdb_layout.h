// Reads a DatabaseLayout off an open libmaxminddb handle: the part of
// CountryDatabase that walks the search tree. Only the resolve layer's own
// .cc files include this.

#ifndef VELMORA_RESOLVE_MMDB_LAYOUT_H_
#define VELMORA_RESOLVE_MMDB_LAYOUT_H_

#include "resolve/database_layout.h"

struct MMDB_s;  // libmaxminddb's handle of an open database

namespace velmora {

// The metadata, and what a sample of records spread over the address space
// holds. Bounded: a damaged or huge tree costs at most a few million node
// reads, and a node that cannot be read only ends that part of the walk.
DatabaseLayout ReadDatabaseLayout(const MMDB_s& mmdb);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_MMDB_LAYOUT_H_
