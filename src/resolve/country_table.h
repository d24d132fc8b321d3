// The English name of a country from its ISO 3166-1 alpha-2 code, from the
// countries table that Velmora ships (data/countries.csv, the names of the
// default rule pack's entries and of the shipped Country.mmdb). Databases
// that store only a code get their names here, so that a country has one
// name whichever kind of database gave it.

#ifndef VELMORA_RESOLVE_COUNTRY_TABLE_H_
#define VELMORA_RESOLVE_COUNTRY_TABLE_H_

#include <string>
#include <string_view>

namespace velmora {

// data/countries.csv, whole, as built into the program.
extern const char kCountriesCsv[];

// The table's name (UTF-8) for `code`, in either letter case; null for a
// code the table does not have ("EU", "ZZ", a three-letter code).
const std::string* CountryNameOfCode(std::string_view code);

// How many countries the table has.
size_t CountryTableSize();

}  // namespace velmora

#endif  // VELMORA_RESOLVE_COUNTRY_TABLE_H_
