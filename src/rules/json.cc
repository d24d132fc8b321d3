/*
 * Turns JSON text into a tree of JsonValue in a single forward pass, then answers look-ups on that
 * tree. ParseJson makes a JsonReader for one call; ParseValue picks a parser from the next byte,
 * and the object and array parsers call back into it for their children. The parsers share one
 * position and one failure, and a parser's false is passed straight up, so the first failure is
 * the one reported. The tree holds its own copies of keys and strings, so it does not depend on
 * the text afterwards.
 */
#include "rules/json.h"

#include <cstdint>

#include "base/text.h"
#include "platform/number_text.h"

namespace velmora {

const char kJsonTooDeep[] = "nesting too deep";

namespace {

bool IsWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The parse state of one ParseJson call. Each Parse* function reads at
// `pos`, advances past what it accepted, and on failure records it in
// `failure` and returns false; the first failure ends the parse.
class JsonReader {
 public:
  // Keeps a reference, not a copy: the text must outlive the reader.
  explicit JsonReader(const std::string& text) : text_(text) {}

  bool ParseDocument(JsonValue* value) {
    SkipWhitespace();
    if (!ParseValue(value, 0)) return false;
    SkipWhitespace();
    if (!AtEnd()) return Fail("unexpected trailing characters");
    return true;
  }

  // Why ParseDocument failed.
  const Status& failure() const { return failure_; }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Does no bounds check, so callers test AtEnd first.
  char Peek() const { return text_[pos_]; }
  size_t Remaining() const { return text_.size() - pos_; }

  // Returns false so that a parser can record its message and stop in one statement.
  bool Fail(const char* message) {
    failure_ = Status::Error(message);
    return false;
  }

  void SkipWhitespace() {
    while (!AtEnd() && IsWhitespace(Peek())) ++pos_;
  }

  // `depth` counts the arrays and objects that enclose this value.
  bool ParseValue(JsonValue* value, int depth) {
    if (AtEnd()) return Fail("unexpected end of input");
    const char c = Peek();
    if (c == '{') return ParseObject(value, depth + 1);
    if (c == '[') return ParseArray(value, depth + 1);
    if (c == '"') {
      value->kind = JsonKind::String;
      return ParseString(&value->stringValue);
    }
    if (c == 't' || c == 'f' || c == 'n') return ParseLiteral(value);
    if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(value);
    return Fail("unexpected character");
  }

  bool ParseObject(JsonValue* value, int depth) {
    // The outermost container arrives with depth 1, so 512 nested ones pass and the 513th fails
    // here, before any further recursion.
    if (depth > kJsonMaxDepth) return Fail(kJsonTooDeep);
    value->kind = JsonKind::Object;
    ++pos_;  // '{'
    SkipWhitespace();
    // The empty object is settled before the loop, since the loop demands a key on each round.
    // That is also why `{"a":1,}` fails with "expected string".
    if (!AtEnd() && Peek() == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipWhitespace();
      std::string key;
      if (!ParseString(&key)) return false;
      SkipWhitespace();
      if (AtEnd() || Peek() != ':') {
        return Fail("expected ':' after object key");
      }
      ++pos_;
      SkipWhitespace();
      // The member is added first and its value parsed in place. The pointer to it stays valid
      // during the recursion because nested values grow only their own vectors, not this one.
      value->members.emplace_back(std::move(key), JsonValue());
      if (!ParseValue(&value->members.back().second, depth)) return false;
      SkipWhitespace();
      if (AtEnd()) return Fail("unterminated object");
      const char c = Peek();
      ++pos_;
      if (c == ',') continue;
      if (c == '}') return true;
      return Fail("expected ',' or '}'");
    }
  }

  bool ParseArray(JsonValue* value, int depth) {
    if (depth > kJsonMaxDepth) return Fail(kJsonTooDeep);
    value->kind = JsonKind::Array;
    ++pos_;  // '['
    SkipWhitespace();
    if (!AtEnd() && Peek() == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      SkipWhitespace();
      // Parsed in place, as object members are. After a comma another value is required, so `[1,]`
      // fails in ParseValue on the ']'.
      value->elements.emplace_back();
      if (!ParseValue(&value->elements.back(), depth)) return false;
      SkipWhitespace();
      if (AtEnd()) return Fail("unterminated array");
      const char c = Peek();
      ++pos_;
      if (c == ',') continue;
      if (c == ']') return true;
      return Fail("expected ',' or ']'");
    }
  }

  bool ParseString(std::string* out) {
    // Needed for object keys, which come here unchecked; for values ParseValue has already seen
    // the quote.
    if (AtEnd() || Peek() != '"') return Fail("expected string");
    ++pos_;
    out->clear();
    for (;;) {
      if (AtEnd()) return Fail("unterminated string");
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out->push_back(c);  // raw bytes, control and 8-bit ones included
        continue;
      }
      if (AtEnd()) return Fail("unterminated escape");
      const char e = text_[pos_++];
      switch (e) {
        case '"':
        case '/':
        case '\\':
          out->push_back(e);
          break;
        case 'b':
          out->push_back('\b');
          break;
        case 'f':
          out->push_back('\f');
          break;
        case 'n':
          out->push_back('\n');
          break;
        case 'r':
          out->push_back('\r');
          break;
        case 't':
          out->push_back('\t');
          break;
        case 'u':
          if (!ParseCodePoint(out)) return false;
          break;
        default:
          return Fail("invalid escape sequence");
      }
    }
  }

  // The rest of a \u escape, "\u" already consumed. A high surrogate must be
  // followed by a \u low surrogate; anything else, a lone low surrogate and
  // U+0000 included, is written as it stands.
  bool ParseCodePoint(std::string* out) {
    uint32_t unit = 0;
    if (!ParseHex4(&unit)) return false;
    if (unit < 0xD800 || unit > 0xDBFF) {
      AppendUtf8(unit, out);
      return true;
    }
    // The length test comes first so that both index reads stay inside the text.
    if (Remaining() < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      return Fail("missing low surrogate");
    }
    pos_ += 2;
    uint32_t low = 0;
    if (!ParseHex4(&low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return Fail("invalid low surrogate");
    AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
    return true;
  }

  bool ParseHex4(uint32_t* unit) {
    // Checked once here, so the loop can read four bytes without testing for the end.
    if (Remaining() < 4) return Fail("truncated \\u escape");
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(text_[pos_++]);
      if (digit < 0) return Fail("invalid hex digit");
      // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 0xe, 0xe9.
      result = (result << 4) | static_cast<uint32_t>(digit);
    }
    *unit = result;
    return true;
  }

  // `length` must be the full length of `literal`, as compare takes the whole C string. On a
  // mismatch the position stays put, so the next literal can be tried. What follows the match is
  // not examined: "truex" matches here, and the caller then fails on the 'x'.
  bool MatchLiteral(const char* literal, size_t length) {
    if (Remaining() < length) return false;
    if (text_.compare(pos_, length, literal) != 0) return false;
    pos_ += length;
    return true;
  }

  bool ParseLiteral(JsonValue* value) {
    if (MatchLiteral("true", 4)) {
      value->kind = JsonKind::Bool;
      value->boolValue = true;
    } else if (MatchLiteral("false", 5)) {
      value->kind = JsonKind::Bool;
      value->boolValue = false;
    } else if (MatchLiteral("null", 4)) {
      value->kind = JsonKind::Null;
    } else {
      return Fail("invalid literal");
    }
    return true;
  }

  // Exactly what strtod reads at `pos` in the "C" locale: its extent and its
  // value. The text's own terminating zero stops the conversion at the end
  // (and at an embedded zero byte, which no number contains).
  bool ParseNumber(JsonValue* value) {
    const char* start = text_.c_str() + pos_;
    const char* end = nullptr;
    const double number = platform::ReadDoubleC(start, &end);
    // Nothing was converted, as with a lone '-'. ParseValue lets only '-' or a digit through to
    // here, so "+1" and ".5" are refused earlier as unexpected characters.
    if (end == start) return Fail("invalid number");
    pos_ += static_cast<size_t>(end - start);
    value->kind = JsonKind::Number;
    value->numberValue = number;
    return true;
  }

  const std::string& text_;
  size_t pos_ = 0;
  Status failure_;
};

}  // namespace

Status ParseJson(const std::string& text, JsonValue* value) {
  JsonReader reader(text);
  if (!reader.ParseDocument(value)) return reader.failure();
  return Status::Ok();
}

// Scans in document order, so `{"a":1,"a":2}` yields the 1 for "a". The result points into `value`
// and is good only while that tree is neither changed nor destroyed.
const JsonValue* FindMember(const JsonValue& value, const std::string& key) {
  if (value.kind != JsonKind::Object) return nullptr;
  for (const auto& member : value.members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

// A member of another kind counts as missing: a numeric "edition" gives the default and no error.
// A string that is present but empty is returned as it is, so a caller whose default is "" cannot
// tell these cases apart.
std::string StringMember(const JsonValue& value, const std::string& key,
                         const std::string& defaultValue) {
  const JsonValue* member = FindMember(value, key);
  if (member != nullptr && member->kind == JsonKind::String) {
    return member->stringValue;
  }
  return defaultValue;
}

}  // namespace velmora
