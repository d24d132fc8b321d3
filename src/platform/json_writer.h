// JsonWriter: builds one JSON document as text, for reports that scripts
// read. It sits at the bottom of the layers so that any of them may write
// JSON; the rule pack's reader is a separate thing (rules/json.h).
//
// Texts are 8-bit (country names from the rule pack or the database, file
// names in the system's encoding), yet the document must be valid UTF-8:
// well-formed UTF-8 sequences are kept as they are, control characters are
// escaped, and every byte that is not part of a well-formed sequence is
// written as the Latin-1 character of the same value (\u00XX), so that
// nothing is dropped and a Latin-1 name (or a Windows-1252 one, outside
// 0x80 to 0x9F) still reads right.
//
// The document is indented by two spaces per level and ends with a line
// feed. Callers pair every Begin with its End and give each member of an
// object a Key before its value; the writer does not check that.
//
//   JsonWriter json;
//   json.BeginObject().Key("count").UInt(3).Key("name").String("Germany");
//   json.EndObject();
//   Write(json.Text());

#ifndef VELMORA_PLATFORM_JSON_WRITER_H_
#define VELMORA_PLATFORM_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();

  // The name of the next member of the enclosing object.
  JsonWriter& Key(std::string_view key);

  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& UInt(uint64_t value);
  // `value` with exactly `decimals` digits after the point, whatever the
  // process's locale; null when it is not finite (JSON has no NaN).
  JsonWriter& Fixed(double value, int decimals);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The document so far; complete once every container is ended.
  std::string Text() const;

 private:
  // Starts a value: the comma and line break after an earlier sibling, or
  // nothing right after a key.
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine();

  std::string out_;
  // One entry per open container: whether it has a member yet.
  std::vector<bool> hasMember_;
  bool afterKey_ = false;
};

// `text` as a JSON string literal, quotes included, escaped as above.
std::string JsonQuote(std::string_view text);

}  // namespace velmora::platform

#endif  // VELMORA_PLATFORM_JSON_WRITER_H_
