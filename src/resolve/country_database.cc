#include "resolve/country_database.h"

#include <maxminddb.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/ip_address.h"
#include "platform/resolver_error.h"
#include "resolve/country_table.h"
#include "resolve/mmdb_layout.h"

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

DatabaseRecord RecordOf(const MMDB_lookup_result_s& result) {
  DatabaseRecord record;
  record.found = result.found_entry;
  record.offset = result.entry.offset;
  record.netmask = result.netmask;
  return record;
}

MMDB_entry_s EntryOf(const MMDB_s* mmdb, const DatabaseRecord& record) {
  MMDB_entry_s entry;
  entry.mmdb = mmdb;
  entry.offset = record.offset;
  return entry;
}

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

CountryDatabase::CountryDatabase(const std::string& path)
    : mmdb_(std::make_unique<MMDB_s>()) {
  // The library opens whatever is there: a FIFO would hold the open until
  // some writer came.
  const int status = platform::IsRegularFile(path)
                         ? MMDB_open(path.c_str(), MMDB_MODE_MMAP, mmdb_.get())
                         : MMDB_FILE_OPEN_ERROR;
  if (status != MMDB_SUCCESS) {
    throw std::system_error(std::error_code(status, MmdbErrors::Category()),
                            "Failed to open the MMDB database " + Quoted(path));
  }
  layout_ = ReadDatabaseLayout(*mmdb_);
}

CountryDatabase::~CountryDatabase() { MMDB_close(mmdb_.get()); }

Status CountryDatabase::LookupAddress(const std::string& address,
                                     DatabaseRecord* record) const {
  *record = DatabaseRecord();
  int gaiError = 0;
  int mmdbError = MMDB_SUCCESS;
  const MMDB_lookup_result_s result =
      MMDB_lookup_string(mmdb_.get(), address.c_str(), &gaiError, &mmdbError);
  if (gaiError != 0) return Status::Error(platform::ResolverErrorText(gaiError));
  if (mmdbError != MMDB_SUCCESS) {
    return Status::SystemError(
        std::error_code(mmdbError, MmdbErrors::Category()),
        "Database error while looking up address " + Quoted(address));
  }
  *record = RecordOf(result);
  return Status::Ok();
}

bool CountryDatabase::LookupNumericAddress(const std::string& address,
                                           DatabaseRecord* record) const {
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
  const MMDB_lookup_result_s result = MMDB_lookup_sockaddr(
      mmdb_.get(), reinterpret_cast<const sockaddr*>(&storage), &mmdbError);
  *record = RecordOf(result);
  if (mmdbError != MMDB_SUCCESS) record->found = false;
  return true;
}

std::string CountryDatabase::GetField(
    const DatabaseRecord* record, const std::string& language,
    const std::vector<std::string>& path) const {
  // A result without an entry points at the start of the data section, which
  // belongs to some other record: reading it would answer for the wrong
  // network.
  if (record == nullptr || !record->found) return std::string();

  std::vector<const char*> elements;
  elements.reserve(path.size() + 2);
  for (const std::string& element : path) elements.push_back(element.c_str());
  if (!language.empty()) elements.push_back(language.c_str());
  elements.push_back(nullptr);

  MMDB_entry_s entry = EntryOf(mmdb_.get(), *record);
  MMDB_entry_data_s data;
  // Only whether a value was delivered matters: a path that leads nowhere
  // and a value of the wrong shape both mean "no value".
  MMDB_aget_value(&entry, &data, elements.data());
  if (data.has_data) return Render(data);

  // Databases that carry a name without a language key keep it under "0".
  if (language != "0") return GetField(record, "0", path);
  return std::string();
}

Status CountryDatabase::GetField(const std::string& address,
                                const std::string& language,
                                const std::vector<std::string>& path,
                                std::string* value) const {
  DatabaseRecord record;
  Status status = LookupAddress(address, &record);
  *value = status.ok() ? GetField(&record, language, path) : std::string();
  return status;
}

// As GetField(record, "en", {"country", "names"}) reads it, without building
// a path vector for every lookup.
std::string CountryDatabase::CountryName(const DatabaseRecord& record) const {
  if (!record.found) return std::string();
  static const char* const kEnglish[] = {"country", "names", "en", nullptr};
  static const char* const kZero[] = {"country", "names", "0", nullptr};
  for (const char* const* path : {kEnglish, kZero}) {
    MMDB_entry_s entry = EntryOf(mmdb_.get(), record);
    MMDB_entry_data_s data = {};
    MMDB_aget_value(&entry, &data, path);
    if (data.has_data) return Render(data);
  }
  // A database with names keeps to them: a record without an English name
  // finds no country there, however it is coded.
  if (layout_.fields != CountryFields::kCodes) return std::string();
  return NameOfCode(record);
}

std::string CountryDatabase::NameOfCode(const DatabaseRecord& record) const {
  static const char* const kIsoCode[] = {"country", "iso_code", nullptr};
  static const char* const kCountryCode[] = {"country_code", nullptr};
  for (const char* const* path : {kIsoCode, kCountryCode}) {
    MMDB_entry_s entry = EntryOf(mmdb_.get(), record);
    MMDB_entry_data_s data = {};
    MMDB_aget_value(&entry, &data, path);
    if (!data.has_data || data.type != MMDB_DATA_TYPE_UTF8_STRING) continue;
    const std::string* name = CountryNameOfCode(
        std::string_view(data.utf8_string, data.data_size));
    if (name != nullptr) return *name;
  }
  return std::string();
}

bool CountryOfAddress(const std::string& address,
                      const CountryDatabase* database, std::string* country) {
  if (address.empty() || database == nullptr) return false;
  // The resolvers hand over addresses written by FormatIpAddress or in dotted
  // decimal: those are read here directly. Any other text takes the general
  // path, which reads it as getaddrinfo does. An invalid text, an address no
  // network covers and a database error all mean that this address yields
  // no country.
  DatabaseRecord record;
  if (!database->LookupNumericAddress(address, &record) &&
      !database->LookupAddress(address, &record).ok()) {
    return false;
  }
  std::string name = database->CountryName(record);
  name.resize(std::strlen(name.c_str()));
  if (name.empty()) return false;
  if (country != nullptr) *country = std::move(name);
  return true;
}

}  // namespace velmora
