#include "rules/rule_sections.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/text.h"
#include "rules/rule_steps.h"

namespace velmora {

namespace {

// A mode's "id": a number truncated toward zero; -1 when absent or not a
// number; INT32_MIN, which the caller refuses as negative, when it is not
// finite or lies outside the 32-bit range.
int32_t ModeId(const JsonValue& mode) {
  const JsonValue* id = FindMember(mode, "id");
  if (id == nullptr || id->kind != JsonKind::Number) return -1;
  const double value = id->numberValue;
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  if (!std::isfinite(value) || value < kMin || value > kMax) return kMin;
  return static_cast<int32_t>(value);
}

bool IsValidResultDir(const std::string& dir) {
  return dir.find("..") == std::string::npos &&
         dir.find(':') == std::string::npos && dir[0] != '/' && dir[0] != '\\';
}

// Whether the directory named after `dir` would hold a control character:
// written in the pattern, or made by its conversions %n and %t (a line
// feed, a tab), whatever flags, width or modifier stand before them.
bool ResultDirHoldsControl(const std::string& dir) {
  if (HoldsControl(dir)) return true;
  for (size_t i = 0; i < dir.size(); ++i) {
    if (dir[i] != '%') continue;
    size_t at = i + 1;
    while (at < dir.size() &&
           std::string_view("_-0^#+123456789EO").find(dir[at]) !=
               std::string_view::npos) {
      ++at;
    }
    if (at < dir.size() && (dir[at] == 'n' || dir[at] == 't')) return true;
    i = at;  // "%%" is a percent sign, nothing more
  }
  return false;
}

}  // namespace

Status ReadDataset(const JsonValue& root, RulePack* pack) {
  const JsonValue* dataset = FindMember(root, "dataset");
  if (dataset == nullptr) return Status::Ok();
  if (dataset->kind != JsonKind::Object) {
    return Status::Error("dataset must be an object");
  }
  DatasetInfo& info = pack->dataset;
  info.file = StringMember(*dataset, "file", "");
  info.edition = StringMember(*dataset, "edition", "");
  info.sha256 = StringMember(*dataset, "sha256", "");
  info.built_at = StringMember(*dataset, "built_at", "");
  if (!info.sha256.empty() && !IsHex64(info.sha256)) {
    return Status::Error("dataset.sha256 must be 64 hex characters");
  }
  return Status::Ok();
}

Status ReadDefaults(const JsonValue& root, RulePack* pack) {
  const JsonValue* defaults = FindMember(root, "defaults");
  if (defaults == nullptr) return Status::Ok();
  if (defaults->kind != JsonKind::Object) {
    return Status::Error("defaults must be an object");
  }
  RuleDefaults& out = pack->defaults;

  std::vector<std::string> order;
  if (Status s = ReadStringArray(*defaults, "address_order", &order); !s.ok()) {
    return s;
  }
  for (const std::string& type : order) {
    if (!AddressTypeNamed(type)) {
      return Status::Error("defaults.address_order only supports A/AAAA");
    }
  }
  if (!order.empty()) out.address_order = std::move(order);

  const std::string preference = StringMember(*defaults, "mx_preference", "");
  if (!preference.empty()) {
    if (!MxOrderNamed(preference)) {
      return Status::Error("defaults.mx_preference must be asc or desc");
    }
    out.mx_preference = preference;
  }

  const std::string resultDir = StringMember(*defaults, "result_dir", "");
  if (!resultDir.empty()) {
    if (!IsValidResultDir(resultDir)) {
      return ErrorNaming("invalid defaults.result_dir: ", resultDir);
    }
    if (ResultDirHoldsControl(resultDir)) {
      return Status::Error(
          "defaults.result_dir must not contain control characters");
    }
    out.result_dir = resultDir;
  }

  const std::string outputExt = StringMember(*defaults, "output_ext", "");
  if (!outputExt.empty()) out.output_ext = outputExt;
  return Status::Ok();
}

Status ReadModes(const JsonValue& root, RulePack* pack) {
  const JsonValue* modes = FindMember(root, "modes");
  if (modes == nullptr || modes->kind != JsonKind::Array ||
      modes->elements.empty()) {
    return Status::Error("modes is missing or empty");
  }
  // There is no limit on the number of modes, so the uniqueness checks use
  // sets rather than rescanning the modes read so far.
  std::set<int32_t> ids;
  std::set<std::string> keys;
  for (const JsonValue& item : modes->elements) {
    if (item.kind != JsonKind::Object) {
      return Status::Error("mode entry must be an object");
    }
    RuleMode mode;
    mode.id = ModeId(item);
    mode.key = StringMember(item, "key", "");
    mode.label = StringMember(item, "label", "");
    mode.null_mx = StringMember(item, "null_mx", "stop");
    if (mode.id < 0) return Status::Error("mode.id is missing or negative");
    if (mode.key.empty() || mode.label.empty()) {
      return Status::Error("mode.key or mode.label is missing");
    }
    // Both are shown (the mode list, `modes`, the help): a line break, a tab
    // or an escape sequence there would forge what is shown.
    if (HoldsControl(mode.key) || HoldsControl(mode.label)) {
      return Status::Error(
          "mode.key and mode.label must not contain control characters");
    }
    if (!NullMxPolicyNamed(mode.null_mx)) {
      return ErrorNaming("unknown mode.null_mx: ", mode.null_mx);
    }
    if (Status s = ReadStringArray(item, "order", &mode.order); !s.ok()) {
      return s;
    }
    if (mode.order.empty())
      return Status::Error("mode.order is missing or empty");
    std::set<std::string> seen;
    for (const std::string& resolver : mode.order) {
      if (!ResolverStepNamed(resolver)) {
        return ErrorNaming("unknown resolver in mode.order: ", resolver);
      }
      if (!seen.insert(resolver).second) {
        return ErrorNaming("duplicate resolver in mode.order: ", resolver);
      }
    }
    if (!ids.insert(mode.id).second) return Status::Error("duplicate mode.id");
    if (!keys.insert(mode.key).second) {
      return ErrorNaming("duplicate mode.key: ", mode.key);
    }
    pack->modes.push_back(std::move(mode));
  }
  return Status::Ok();
}

Status ReadAliases(const JsonValue& root, RulePack* pack) {
  const JsonValue* aliases = FindMember(root, "aliases");
  if (aliases == nullptr) return Status::Ok();
  if (aliases->kind != JsonKind::Array) {
    return Status::Error("aliases must be an array");
  }
  std::set<std::string> froms;  // AsciiLower of each "from"
  for (const JsonValue& item : aliases->elements) {
    if (item.kind != JsonKind::Object) {
      return Status::Error("alias entry must be an object");
    }
    RuleAlias alias;
    alias.from = StringMember(item, "from", "");
    alias.to = StringMember(item, "to", "");
    if (alias.from.empty() || alias.to.empty()) {
      return Status::Error("alias.from and alias.to must be non-empty");
    }
    // A name with a NUL or a line break is no name a database gives; as a
    // replacement it would become a row and a file name.
    if (HoldsControl(alias.from) || HoldsControl(alias.to)) {
      return Status::Error(
          "alias.from and alias.to must not contain control characters");
    }
    if (!froms.insert(AsciiLower(alias.from)).second) {
      return ErrorNaming("duplicate alias.from: ", alias.from);
    }
    pack->aliases.push_back(std::move(alias));
  }
  return Status::Ok();
}

Status ReadStringArray(const JsonValue& object, const std::string& key,
                       std::vector<std::string>* list) {
  list->clear();
  const JsonValue* array = FindMember(object, key);
  if (array == nullptr) return Status::Ok();
  if (array->kind != JsonKind::Array) {
    return Status::Error(key + " must be an array");
  }
  for (const JsonValue& element : array->elements) {
    if (element.kind != JsonKind::String || element.stringValue.empty()) {
      return Status::Error(key + " must contain non-empty strings");
    }
    list->push_back(element.stringValue);
  }
  return Status::Ok();
}

Status ErrorNaming(const std::string& message, const std::string& value) {
  return Status::Error(message + ReplaceControls(value, ' '));
}

bool IsHex64(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                     (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace velmora
