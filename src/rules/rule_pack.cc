// The rule pack loader: the root, the schema and the entries, the calls of
// the section readers, and the checks that need the whole entry list. The
// order of the steps fixes which message a document with several faults
// gets, so it is part of the behaviour.

#include "rules/rule_pack.h"

#include <set>
#include <string>

#include "base/status.h"
#include "base/text.h"
#include "rules/json.h"
#include "rules/rule_sections.h"

namespace velmora {

namespace {

bool HasBadPathPart(const std::string& file) {
  return file.find_first_of("/\\:") != std::string::npos ||
         file.find("..") != std::string::npos;
}

// The root, the schema and each entry on its own.
Status ReadEntries(const JsonValue& root, RulePack* pack) {
  if (root.kind != JsonKind::Object) {
    return Status::Error("root must be an object");
  }
  const JsonValue* schema = FindMember(root, "schema");
  if (schema == nullptr || schema->kind != JsonKind::String ||
      schema->stringValue != "rules/v1") {
    return Status::Error("unsupported or missing schema");
  }
  const JsonValue* entries = FindMember(root, "entries");
  if (entries == nullptr || entries->kind != JsonKind::Array) {
    return Status::Error("entries must be an array");
  }
  if (entries->elements.empty()) return Status::Error("entries is empty");

  // The entry limit is checked only later, so a huge list must not make
  // this check quadratic.
  std::set<std::string> files;
  for (const JsonValue& item : entries->elements) {
    if (item.kind != JsonKind::Object) {
      return Status::Error("entry must be an object");
    }
    RuleEntry entry;
    const JsonValue* name = FindMember(item, "name");
    if (name == nullptr || name->kind != JsonKind::String ||
        name->stringValue.empty()) {
      return Status::Error("entry.name is missing or empty");
    }
    entry.name = name->stringValue;
    const JsonValue* match = FindMember(item, "match");
    if (match == nullptr || match->kind != JsonKind::String) {
      return Status::Error("entry.match is missing");
    }
    entry.match = match->stringValue;
    const JsonValue* file = FindMember(item, "file");
    if (file == nullptr || file->kind != JsonKind::String ||
        file->stringValue.empty()) {
      return Status::Error("entry.file is missing or empty");
    }
    entry.file = file->stringValue;
    if (!files.insert(entry.file).second) {
      return ErrorNaming("duplicate output file: ", entry.file);
    }
    const JsonValue* fallback = FindMember(item, "fallback");
    if (fallback != nullptr) {
      if (fallback->kind != JsonKind::String) {
        return Status::Error("entry.fallback must be a string");
      }
      if (fallback->stringValue == "mx") {
        entry.fallback = true;
      } else if (fallback->stringValue == "no_mx") {
        entry.fallback = false;
      } else {
        return ErrorNaming("unknown fallback: ", fallback->stringValue);
      }
    } else if (entry.match.empty()) {
      return Status::Error("entry with empty match requires fallback");
    }
    pack->entries.push_back(std::move(entry));
  }
  return Status::Ok();
}

// The checks that look at the entry list as a whole.
Status ValidateEntries(const RulePack& pack) {
  if (pack.entries.size() > kMaxRuleEntries) {
    return Status::Error("too many rule entries");
  }
  std::set<std::string> names;   // AsciiLower of each name
  std::set<std::string> tokens;  // every accepted token, byte-exact
  size_t fallbackCount = 0;
  size_t fallbackIndex = 0;
  for (size_t i = 0; i < pack.entries.size(); ++i) {
    const RuleEntry& entry = pack.entries[i];
    if (!names.insert(AsciiLower(entry.name)).second) {
      return ErrorNaming("duplicate country name: ", entry.name);
    }
    if (HasBadPathPart(entry.file)) {
      return ErrorNaming("invalid output file name: ", entry.file);
    }
    // A NUL would cut the name where the system reads it (lines of one
    // country would go to another's file); the others would reach file
    // listings and terminals. The message does not quote the name, which
    // would carry them there too.
    if (HoldsControl(entry.file)) {
      return Status::Error("entry.file must not contain control characters");
    }
    if (entry.match.empty()) {
      ++fallbackCount;
      fallbackIndex = i;
      continue;
    }
    for (const std::string& token : SplitMatchTokens(entry.match)) {
      if (!IsTldToken(token)) {
        return ErrorNaming("invalid TLD match token: ", token);
      }
      if (!tokens.insert(token).second) {
        return ErrorNaming("duplicate TLD match token: ", token);
      }
    }
    if (entry.match.back() == '|') {
      return ErrorNaming("empty TLD token in match: ", entry.match);
    }
  }
  if (fallbackCount != 1) {
    return Status::Error(
        "exactly one fallback entry (empty match) is required");
  }
  if (fallbackIndex != pack.entries.size() - 1) {
    return Status::Error("fallback entry must be the last entry");
  }
  return Status::Ok();
}

}  // namespace

Status LoadRulePack(const std::string& text, RulePack* pack) {
  *pack = RulePack();
  JsonValue root;
  if (Status s = ParseJson(text, &root); !s.ok()) return s;
  using Step = Status (*)(const JsonValue& root, RulePack* pack);
  for (const Step step :
       {ReadEntries, ReadDataset, ReadDefaults, ReadModes, ReadAliases}) {
    if (Status s = step(root, pack); !s.ok()) return s;
  }
  return ValidateEntries(*pack);
}

bool IsTldToken(const std::string& token) {
  if (token.size() < 2 || token[0] != '.') return false;
  for (size_t i = 1; i < token.size(); ++i) {
    const char c = token[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                         c == '-' || c == '.';
    if (!allowed) return false;
    if (c == '.' && token[i - 1] == '.') return false;
  }
  return true;
}

std::vector<std::string> SplitMatchTokens(const std::string& match) {
  std::vector<std::string> tokens;
  size_t start = 0;
  for (size_t i = 0; i < match.size(); ++i) {
    if (match[i] == '|') {
      tokens.push_back(match.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < match.size()) tokens.push_back(match.substr(start));
  return tokens;
}

}  // namespace velmora
