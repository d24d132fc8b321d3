// The text work on one mail-list line: trimming it as the reader queues it,
// finding the e-mail address in it, and building the record that goes to
// the output file.
//
// A line is either an address on its own or comma-separated fields, one of
// which holds the address. There are no quoting rules: a comma inside
// double quotes still separates fields, and fields are not trimmed. The
// searches for the comma, the at sign and the double quote work byte by
// byte; in the 8-bit encoding of this platform (UTF-8) no byte of a
// multibyte character can be mistaken for one of them.

#ifndef VELMORA_ENGINE_RECORDS_H_
#define VELMORA_ENGINE_RECORDS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

// `text` cut at every occurrence of `delimiter`, left to right. An empty
// text gives no pieces; n occurrences give n + 1 pieces when `keepEmpty`,
// otherwise the empty ones are left out.
std::vector<std::string> SplitFields(const std::string& text,
                                     const std::string& delimiter,
                                     bool keepEmpty);

// Whether `line` holds a NUL byte. Such a line is not text (a list saved as
// UTF-16 without its mark holds one in every line): it has no address, and
// is neither asked about nor written.
bool HoldsNul(const std::string& line);

// Where a line's address is: the whole line when it holds no comma,
// otherwise the first comma-separated field that is non-empty and holds an
// at sign (byte offsets [begin, end)), or nothing; nothing for a line that
// holds a NUL byte.
struct AddressField {
  bool found = false;
  bool wholeLine = false;
  size_t begin = 0;
  size_t end = 0;
};

AddressField LocateAddress(const std::string& line);

// The address of `line` as located: the whole line unchanged, or the chosen
// field with its double quotes removed; empty when there is none.
std::string ExtractAddress(const std::string& line);
std::string AddressAt(const std::string& line, const AddressField& field);

// What is written for `line`: the line itself when it holds no comma,
// otherwise the line with the double quotes removed from the chosen field
// only; every other field and every comma stays.
std::string OutputRecord(std::string line, const AddressField& field);

// The domain of an address: everything after its first at sign, as is.
// False when the address is empty or holds no at sign.
bool DomainOf(const std::string& address, std::string* domain);

// DomainOf(AddressAt(line, field)), without copying the address out first;
// `*domain` keeps its capacity.
bool DomainOfLine(const std::string& line, const AddressField& field,
                  std::string* domain);

}  // namespace velmora

#endif  // VELMORA_ENGINE_RECORDS_H_
