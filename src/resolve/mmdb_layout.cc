#include "resolve/mmdb_layout.h"

#include <maxminddb.h>

#include <cstring>
#include <set>

namespace velmora {

namespace {

// Addresses sampled per IP version, and the nodes one sample may read while
// it looks for the record nearest its address (an empty region costs a
// walk through it).
constexpr int kSamples = 64;
constexpr size_t kNodesPerSample = 20000;
// Where an IPv6 tree keeps IPv4: ::/96.
constexpr int kIpv4Depth = 96;

struct Address {
  uint8_t bytes[16] = {};
  bool Bit(int depth) const {
    return (bytes[depth / 8] >> (7 - depth % 8)) & 1;
  }
};

class TreeWalk {
 public:
  TreeWalk(const MMDB_s& mmdb, uint64_t skipNode)
      : mmdb_(mmdb), skipNode_(skipNode) {}

  // The data record under `node` (at `depth`) nearest to `target`: its
  // bits are followed first, the other side taken where they lead to
  // nothing. False when none is found within the sample's budget.
  bool Nearest(uint64_t node, int depth, const Address& target,
               MMDB_entry_s* record) {
    budget_ = kNodesPerSample;
    return Walk(node, depth, target, record);
  }

 private:
  bool Walk(uint64_t node, int depth, const Address& target,
            MMDB_entry_s* record) {
    if (budget_ == 0 || depth >= 128) return false;
    --budget_;
    MMDB_search_node_s read;
    if (MMDB_read_node(&mmdb_, static_cast<uint32_t>(node), &read) !=
        MMDB_SUCCESS) {
      return false;
    }
    const bool first = target.Bit(depth);
    for (const bool right : {first, !first}) {
      const uint8_t type = right ? read.right_record_type : read.left_record_type;
      const uint64_t next = right ? read.right_record : read.left_record;
      if (type == MMDB_RECORD_TYPE_DATA) {
        *record = right ? read.right_record_entry : read.left_record_entry;
        return true;
      }
      // The skipped node is the IPv4 part, which IPv6 aliases point into.
      if (type == MMDB_RECORD_TYPE_SEARCH_NODE && next != skipNode_ &&
          Walk(next, depth + 1, target, record)) {
        return true;
      }
    }
    return false;
  }

  const MMDB_s& mmdb_;
  const uint64_t skipNode_;
  size_t budget_ = 0;
};

// Where the IPv4 part of the tree starts: a node, or a record that holds
// all of it (data or empty).
struct Ipv4Part {
  bool isNode = false;
  uint64_t node = 0;
  int depth = 0;
  uint8_t recordType = MMDB_RECORD_TYPE_EMPTY;
  MMDB_entry_s record = {};
};

Ipv4Part FindIpv4Part(const MMDB_s& mmdb) {
  Ipv4Part part;
  part.isNode = true;
  if (mmdb.metadata.ip_version == 4) return part;
  for (int depth = 0; depth < kIpv4Depth; ++depth) {
    MMDB_search_node_s read;
    if (MMDB_read_node(&mmdb, static_cast<uint32_t>(part.node), &read) !=
        MMDB_SUCCESS) {
      part.isNode = false;
      part.recordType = MMDB_RECORD_TYPE_INVALID;
      return part;
    }
    if (read.left_record_type != MMDB_RECORD_TYPE_SEARCH_NODE) {
      part.isNode = false;
      part.recordType = read.left_record_type;
      part.record = read.left_record_entry;
      return part;
    }
    part.node = read.left_record;
    part.depth = depth + 1;
  }
  return part;
}

// A target spread over the IPv4 space (the last 32 bits at `depth`).
Address Ipv4Target(int i, int depth) {
  Address target;
  const uint32_t value = static_cast<uint32_t>(i) * (0x100000000ull / kSamples) +
                         0x00808080u;
  const int at = depth / 8;
  for (int b = 0; b < 4; ++b) {
    target.bytes[at + b] = static_cast<uint8_t>(value >> (24 - 8 * b));
  }
  return target;
}

// A target spread over 2000::/3, where the global unicast addresses are.
Address Ipv6Target(int i) {
  Address target;
  const uint16_t prefix = static_cast<uint16_t>(0x2000 + i * (0x2000 / kSamples));
  target.bytes[0] = static_cast<uint8_t>(prefix >> 8);
  target.bytes[1] = static_cast<uint8_t>(prefix & 0xff);
  return target;
}

bool HasText(const MMDB_entry_s& record, const char* const* path) {
  MMDB_entry_s entry = record;
  MMDB_entry_data_s data = {};
  return MMDB_aget_value(&entry, &data, path) == MMDB_SUCCESS &&
         data.has_data && data.type == MMDB_DATA_TYPE_UTF8_STRING &&
         data.data_size > 0;
}

void Inspect(const MMDB_entry_s& record, DatabaseLayout* layout,
             bool* names) {
  static const char* const kEnglish[] = {"country", "names", "en", nullptr};
  static const char* const kZero[] = {"country", "names", "0", nullptr};
  static const char* const kIsoCode[] = {"country", "iso_code", nullptr};
  static const char* const kCountryCode[] = {"country_code", nullptr};
  if (HasText(record, kEnglish) || HasText(record, kZero)) *names = true;
  if (HasText(record, kIsoCode)) layout->isoCodes = true;
  if (HasText(record, kCountryCode)) layout->countryCodes = true;
}

std::string Description(const MMDB_metadata_s& metadata) {
  const char* first = nullptr;
  for (size_t i = 0; i < metadata.description.count; ++i) {
    const MMDB_description_s* entry = metadata.description.descriptions[i];
    if (entry == nullptr || entry->description == nullptr) continue;
    if (entry->language != nullptr && std::strcmp(entry->language, "en") == 0) {
      return entry->description;
    }
    if (first == nullptr) first = entry->description;
  }
  return first != nullptr ? first : "";
}

}  // namespace

DatabaseLayout ReadDatabaseLayout(const MMDB_s& mmdb) {
  DatabaseLayout layout;
  const MMDB_metadata_s& metadata = mmdb.metadata;
  if (metadata.database_type != nullptr) {
    layout.databaseType = metadata.database_type;
  }
  layout.description = Description(metadata);
  layout.buildEpoch = metadata.build_epoch;
  layout.ipVersion = metadata.ip_version;

  std::set<uint32_t> seen;
  bool names = false;
  auto sample = [&](const MMDB_entry_s& record) {
    if (seen.insert(record.offset).second) Inspect(record, &layout, &names);
  };

  const Ipv4Part ipv4 = FindIpv4Part(mmdb);
  if (ipv4.isNode) {
    TreeWalk walk(mmdb, ~uint64_t{0});
    for (int i = 0; i < kSamples; ++i) {
      MMDB_entry_s record;
      if (walk.Nearest(ipv4.node, ipv4.depth, Ipv4Target(i, ipv4.depth),
                       &record)) {
        layout.hasIpv4 = true;
        sample(record);
      }
    }
  } else if (ipv4.recordType == MMDB_RECORD_TYPE_DATA) {
    layout.hasIpv4 = true;
    sample(ipv4.record);
  }

  if (metadata.ip_version == 6) {
    // IPv6 outside the IPv4 part: the aliases of IPv4 (::ffff:0:0/96,
    // 6to4, Teredo) point at its node and are left out with it.
    TreeWalk walk(mmdb, ipv4.isNode ? ipv4.node : ~uint64_t{0});
    for (int i = 0; i < kSamples; ++i) {
      MMDB_entry_s record;
      if (walk.Nearest(0, 0, Ipv6Target(i), &record)) {
        // The IPv4 part held by one record is reached along ::/96's path.
        if (!ipv4.isNode && ipv4.recordType == MMDB_RECORD_TYPE_DATA &&
            record.offset == ipv4.record.offset) {
          continue;
        }
        layout.hasIpv6 = true;
        sample(record);
      }
    }
  }

  if (names) {
    layout.fields = CountryFields::kNames;
  } else if (layout.isoCodes || layout.countryCodes) {
    layout.fields = CountryFields::kCodes;
  }
  return layout;
}

}  // namespace velmora
