// One opened MaxMind DB country database (Country.mmdb), read with
// libmaxminddb in memory-mapped mode. After opening it holds no mutable
// state, so every thread may look addresses up at once without a lock.
//
// Failures of the object itself are thrown as standard exceptions; libmaxminddb
// status codes travel in MmdbErrors::ErrorCategory. CountryOfAddress is the
// one operation the resolvers use, and it absorbs every failure.

#ifndef VELMORA_RESOLVE_COUNTRY_DATABASE_H_
#define VELMORA_RESOLVE_COUNTRY_DATABASE_H_

#include <maxminddb.h>

#include <string>
#include <system_error>
#include <vector>

namespace velmora {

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

  // The record covering a numeric address. Throws std::invalid_argument for
  // a text that is no address, std::system_error on a database error and
  // std::length_error when no record covers the address.
  MMDB_lookup_result_s LookupAddress(const std::string& address) const;

  // Looks up `address` when it is a plain numeric IPv4 or IPv6 address (as
  // platform::ParseIpAddress reads it) and returns true; `result->found_entry` is false
  // when no record covers it or the database fails. False, with nothing
  // looked up, for any other text. Never throws.
  bool LookupNumericAddress(const std::string& address,
                            MMDB_lookup_result_s* result) const;

  // The value at `path` (plus `language` when not empty) of a found record,
  // rendered as text; empty when missing. Reads once more with "0" in place
  // of the language when the first read finds nothing.
  std::string GetField(const MMDB_lookup_result_s* result,
                       const std::string& language,
                       const std::vector<std::string>& path) const;

  // LookupAddress followed by GetField; throws what LookupAddress throws.
  std::string GetField(const std::string& address, const std::string& language,
                       const std::vector<std::string>& path) const;

 private:
  mutable MMDB_s mmdb_;
};

// The English country name of `address`; false (and `*country` untouched)
// when the address is empty, invalid, not covered, has no country, or the
// database is absent or fails.
bool CountryOfAddress(const std::string& address,
                      const CountryDatabase* database, std::string* country);

}  // namespace velmora

#endif  // VELMORA_RESOLVE_COUNTRY_DATABASE_H_
