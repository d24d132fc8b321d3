#include "resolve/country_database.h"

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/file_system.h"
#include "platform/ip_address.h"

namespace velmora {

namespace MmdbErrors {

const char* ErrorCategory::name() const noexcept { return "MmdbErrors"; }

std::string ErrorCategory::message(int code) const {
  return MessageFromText(code, MMDB_strerror(code));
}

const ErrorCategory& Category() {
  // A function-local static: created once, safely, by whichever thread
  // needs it first.
  static const ErrorCategory category;
  return category;
}

std::string MessageFromText(int code, const char* text) {
  if (text == nullptr || *text == '\0') {
    return "unknown MMDB error #" + std::to_string(code);
  }
  return text;
}

}  // namespace MmdbErrors

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string Render(const MMDB_entry_data_s& data) {
  switch (data.type) {
    case MMDB_DATA_TYPE_UTF8_STRING:
      return std::string(data.utf8_string, data.data_size);
    // std::to_string of a floating-point value is the "%f" form.
    case MMDB_DATA_TYPE_DOUBLE:
      return std::to_string(data.double_value);
    case MMDB_DATA_TYPE_FLOAT:
      return std::to_string(static_cast<double>(data.float_value));
    case MMDB_DATA_TYPE_UINT16:
      return std::to_string(data.uint16);
    case MMDB_DATA_TYPE_UINT32:
      return std::to_string(data.uint32);
    case MMDB_DATA_TYPE_UINT64:
      return std::to_string(data.uint64);
    case MMDB_DATA_TYPE_INT32:
      return std::to_string(data.int32);
    case MMDB_DATA_TYPE_BOOLEAN:
      return data.boolean ? "true" : "false";
    default:
      // Bytes, maps, arrays and 128-bit integers have no text form here.
      return std::string();
  }
}

}  // namespace

CountryDatabase::CountryDatabase(const std::string& path) {
  // The library opens whatever is there: a FIFO would hold the open until
  // some writer came.
  const int status = platform::IsRegularFile(path)
                         ? MMDB_open(path.c_str(), MMDB_MODE_MMAP, &mmdb_)
                         : MMDB_FILE_OPEN_ERROR;
  if (status != MMDB_SUCCESS) {
    throw std::system_error(std::error_code(status, MmdbErrors::Category()),
                            "Failed to open the MMDB database " + Quoted(path));
  }
}

CountryDatabase::~CountryDatabase() { MMDB_close(&mmdb_); }

MMDB_lookup_result_s CountryDatabase::LookupAddress(
    const std::string& address) const {
  int gaiError = 0;
  int mmdbError = MMDB_SUCCESS;
  const MMDB_lookup_result_s result =
      MMDB_lookup_string(&mmdb_, address.c_str(), &gaiError, &mmdbError);
  if (gaiError != 0) throw std::invalid_argument(gai_strerror(gaiError));
  if (mmdbError != MMDB_SUCCESS) {
    throw std::system_error(
        std::error_code(mmdbError, MmdbErrors::Category()),
        "Database error while looking up address " + Quoted(address));
  }
  if (!result.found_entry) {
    throw std::length_error("Failed to find address " + Quoted(address));
  }
  return result;
}

bool CountryDatabase::LookupNumericAddress(const std::string& address,
                                           MMDB_lookup_result_s* result) const {
  platform::IpAddress parsed;
  if (!platform::ParseIpAddress(address, &parsed)) return false;
  // The socket address types come with libmaxminddb's own interface.
  sockaddr_storage storage = {};
  if (parsed.version == 4) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    v4->sin_family = AF_INET;
    std::memcpy(&v4->sin_addr, parsed.bytes, 4);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, parsed.bytes, 16);
  }
  int mmdbError = MMDB_SUCCESS;
  *result = MMDB_lookup_sockaddr(
      &mmdb_, reinterpret_cast<const sockaddr*>(&storage), &mmdbError);
  if (mmdbError != MMDB_SUCCESS) result->found_entry = false;
  return true;
}

std::string CountryDatabase::GetField(
    const MMDB_lookup_result_s* result, const std::string& language,
    const std::vector<std::string>& path) const {
  // A result without an entry points at the start of the data section, which
  // belongs to some other record: reading it would answer for the wrong
  // network.
  if (result == nullptr || !result->found_entry) return std::string();

  std::vector<const char*> elements;
  elements.reserve(path.size() + 2);
  for (const std::string& element : path) elements.push_back(element.c_str());
  if (!language.empty()) elements.push_back(language.c_str());
  elements.push_back(nullptr);

  MMDB_entry_s entry = result->entry;
  MMDB_entry_data_s data;
  // Only whether a value was delivered matters: a path that leads nowhere
  // and a value of the wrong shape both mean "no value".
  MMDB_aget_value(&entry, &data, elements.data());
  if (data.has_data) return Render(data);

  // Databases that carry a name without a language key keep it under "0".
  if (language != "0") return GetField(result, "0", path);
  return std::string();
}

std::string CountryDatabase::GetField(
    const std::string& address, const std::string& language,
    const std::vector<std::string>& path) const {
  const MMDB_lookup_result_s result = LookupAddress(address);
  return GetField(&result, language, path);
}

namespace {

// The English name of a found record as GetField(result, "en", {"country",
// "names"}) reads it, without building a path vector for every lookup.
std::string CountryNameOf(const MMDB_lookup_result_s& result) {
  static const char* const kEnglish[] = {"country", "names", "en", nullptr};
  static const char* const kZero[] = {"country", "names", "0", nullptr};
  for (const char* const* path : {kEnglish, kZero}) {
    MMDB_entry_s entry = result.entry;
    MMDB_entry_data_s data = {};
    MMDB_aget_value(&entry, &data, path);
    if (data.has_data) return Render(data);
  }
  return std::string();
}

}  // namespace

bool CountryOfAddress(const std::string& address,
                      const CountryDatabase* database, std::string* country) {
  if (address.empty() || database == nullptr) return false;
  std::string name;
  // The resolvers hand over addresses written by FormatIpAddress or in dotted
  // decimal: those are read here directly, and an address that no network
  // covers costs no exception. Any other text takes the general path, which
  // reads it as getaddrinfo does.
  MMDB_lookup_result_s result;
  if (database->LookupNumericAddress(address, &result)) {
    if (!result.found_entry) return false;
    name = CountryNameOf(result);
  } else {
    static const std::vector<std::string> kCountryNames = {"country", "names"};
    try {
      name = database->GetField(address, "en", kCountryNames);
    } catch (const std::exception&) {
      // An invalid text, an address no network covers and a database
      // error all simply mean that this address yields no country.
      return false;
    }
  }
  name.resize(std::strlen(name.c_str()));
  if (name.empty()) return false;
  if (country != nullptr) *country = std::move(name);
  return true;
}

}  // namespace velmora
