// The message a front end must print when the country database cannot be
// opened: whatever the database object itself says about `path`.

#ifndef VELMORA_TESTS_CLI_OPEN_FAILURE_H_
#define VELMORA_TESTS_CLI_OPEN_FAILURE_H_

#include <string>
#include <system_error>

#include "resolve/country_database.h"

namespace velmora::fixtures {

// CountryDatabase's own message for `path`, or "(opened)" when it opens.
inline std::string DatabaseOpenFailure(const std::string& path) {
  try {
    CountryDatabase database(path);
  } catch (const std::system_error& e) {
    return e.what();
  }
  return "(opened)";
}

}  // namespace velmora::fixtures

#endif  // VELMORA_TESTS_CLI_OPEN_FAILURE_H_
