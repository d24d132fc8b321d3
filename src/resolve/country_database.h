// One opened MaxMind DB country database (Country.mmdb), read with
// libmaxminddb in memory-mapped mode. After opening it holds no mutable
// state, so every thread may look addresses up at once without a lock.
//
// Opening is the one operation that throws: a file that cannot be opened is
// a std::system_error whose code, libmaxminddb's status, travels in
// MmdbErrors::ErrorCategory and whose message the front ends show as it is.
// A lookup's expected outcomes are values: a text that is no address or a
// database error is a failed Status, an address no network covers a record
// that was not found. CountryOfAddress is the one operation the resolvers
// use, and it turns every failure into "no country".
//
// At open the database's layout is read (database_layout.h): a database
// whose records hold country names is read by its names only; one without
// names but with codes (country/iso_code, a top-level country_code) gets
// its names from the shipped countries table.
//
// libmaxminddb stays behind this header: its handle is opaque here, and a
// lookup's result is a DatabaseRecord, so the front ends that hold a
// CountryDatabase never see <maxminddb.h>.

#ifndef VELMORA_RESOLVE_COUNTRY_DATABASE_H_
#define VELMORA_RESOLVE_COUNTRY_DATABASE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/status.h"
#include "resolve/database_layout.h"

struct MMDB_s;  // libmaxminddb's handle of an open database

namespace velmora {

// What a lookup found: the record of the network that covers an address,
// as a place in the database that looked it up.
struct DatabaseRecord {
  bool found = false;    // a network covers the address
  uint32_t offset = 0;   // where the record's data starts
  uint16_t netmask = 0;  // the network's prefix length, in the tree's width
};

namespace MmdbErrors {

// The category of libmaxminddb status codes, named "MmdbErrors".
class ErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int code) const override;
};

// The one shared instance, created on first use.
const ErrorCategory& Category();

// The category's message for `code`, given libmaxminddb's text for it: that
// text, or "unknown MMDB error #<code>" when the library has none (null or
// empty).
std::string MessageFromText(int code, const char* text);

}  // namespace MmdbErrors

class CountryDatabase {
 public:
  // Opens `path` memory-mapped. Throws std::system_error on failure; what is
  // not a regular file (a folder, a FIFO, a device) fails as a file that
  // cannot be opened, without being opened.
  explicit CountryDatabase(const std::string& path);
  ~CountryDatabase();

  CountryDatabase(const CountryDatabase&) = delete;
  CountryDatabase& operator=(const CountryDatabase&) = delete;

  // The record covering a numeric address, as getaddrinfo reads it;
  // `record->found` is false when no network covers it. Fails with the
  // system's words for a text that is no address, and with "Database error
  // while looking up address "<address>"" (libmaxminddb's status as its
  // code, in MmdbErrors::ErrorCategory) when the database fails.
  Status LookupAddress(const std::string& address,
                       DatabaseRecord* record) const;

  // Looks up `address` when it is a plain numeric IPv4 or IPv6 address (as
  // platform::ParseIpAddress reads it) and returns true; `record->found` is
  // false when no record covers it or the database fails. False, with
  // nothing looked up, for any other text. Never throws.
  bool LookupNumericAddress(const std::string& address,
                            DatabaseRecord* record) const;

  // The value at `path` (plus `language` when not empty) of a found record
  // of this database,
  // rendered as text; empty when missing. Reads once more with "0" in place
  // of the language when the first read finds nothing.
  std::string GetField(const DatabaseRecord* record,
                       const std::string& language,
                       const std::vector<std::string>& path) const;

  // LookupAddress followed by GetField: fails as LookupAddress does; an
  // address no network covers gives empty text.
  Status GetField(const std::string& address, const std::string& language,
                  const std::vector<std::string>& path,
                  std::string* value) const;

  // The English country name of a found record, or "0"'s when it has none;
  // empty when neither is there. In a database without names (kCodes), a
  // record without them is named by its country/iso_code, else its
  // country_code, from the countries table.
  std::string CountryName(const DatabaseRecord& record) const;

  // What the database holds, read when it was opened.
  const DatabaseLayout& layout() const { return layout_; }

 private:
  // The name of the record's country code; empty when it has none the
  // countries table knows.
  std::string NameOfCode(const DatabaseRecord& record) const;

  std::unique_ptr<MMDB_s> mmdb_;
  DatabaseLayout layout_;
};

// The English country name of `address`; false (and `*country` untouched)
// when the address is empty, invalid, not covered, has no country, or the
// database is absent or fails.
bool CountryOfAddress(const std::string& address,
                      const CountryDatabase* database, std::string* country);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_COUNTRY_DATABASE_H_
