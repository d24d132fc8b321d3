/*
 * Builds the help texts of velmora-cli as strings and leaves printing to the caller. The kCommands
 * table feeds the command list, synopses, examples and short usage, while options come from
 * functions, since some of their texts carry constants or values from the HelpContext. OptionLines
 * lays out these pairs and Wrap breaks the prose at kWidth. FullHelp and CommandHelp join sections
 * from the same builders, so both state the same defaults. When the context has no rules, both
 * still work, and the parts about modes fall back to other wording.
 */
#include "cli/help.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/version.h"
#include "cli/commands.h"
#include "dns/dns_client.h"
#include "engine/sort_run.h"
#include "platform/code_page.h"
#include "rules/rule_steps.h"
#include "rules/rule_tables.h"

namespace velmora::cli {

namespace {

// Widths are counted in bytes, which equals columns on screen only for ASCII text.
constexpr size_t kWidth = 79;
// The column where an option's text starts, on its first line and on those that follow.
constexpr size_t kOptionColumn = 22;

constexpr char kSynopsis[] =
    "Usage: velmora-cli [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGS]\n";

// One entry of a two-column list. ExitCodes uses it as well, with the exit code in place of a
// flag.
struct Option {
  std::string flag;
  std::string text;
};

// The strings are literals, so the pointers stay valid for the whole program. The description may
// be empty only for help, which CommandHelp answers with FullHelp before it would print one.
struct Command {
  const char* name;
  const char* synopsis;
  const char* summary;
  const char* description;
  const char* example;
};

// In the order a new user needs them.
const Command kCommands[] = {
    {"sort",
     "sort [--mode MODE] [--threads N] [--delay-ms MS] [--output-dir DIR] "
     "[--json FILE] [--explain FILE] [--quiet] [--resume | --again] LIST",
     "sort a mail list into one file per country",
     "Sorts LIST, a text file with an e-mail address (or a comma-separated "
     "record holding one) on each line, into one file per country in a "
     "result directory in the app folder (or in --output-dir), as the "
     "window's Start does. LIST is UTF-8 or ANSI text (UTF-16 and UTF-32 "
     "are refused); a line ends at LF, CR LF or CR; lines longer than 1 MiB "
     "or holding a NUL byte are left out, and said so. A domain written in "
     "its own script (Cyrillic, Chinese, umlauts...) is classified by its "
     "ASCII form (xn--...: IDNA 2008, UTS 46, non-transitional), the line "
     "written as read; lines whose domain has no such form are sorted by "
     "the domain as written, counted and said so. The final table goes to "
     "stdout, a summary to stderr; while stderr is a "
     "terminal, a progress line shows how much of the list is done and the "
     "time left. Ctrl-C stops the run after the lines in hand. Each run "
     "keeps a journal in its result directory: --resume sorts the lines a "
     "stopped, killed or disk-full run (or one whose journal could not be "
     "written) did not write, and a second sort of the same list (the same "
     "file, by any name or link) into the same result directory is refused "
     "unless --again. Before its first DNS "
     "question a run asks each DNS server for a few random names that do "
     "not exist; a server that answers them with addresses is named in the "
     "summary, and its answers made only of those addresses count as \"no "
     "such domain\".",
     "velmora-cli sort --mode tld --delay-ms 0 --json report.json list.txt"},
    {"resolve", "resolve [--mode MODE] [--explain] DOMAIN...",
     "the country of each domain, as a sort would count it",
     "Prints \"<domain>\\t<country>\" for each DOMAIN, the country empty "
     "when none was found (a domain written in its own script is printed "
     "as given, with the country of its ASCII form); with --explain, the "
     "rows of sort's --explain file instead. A DNS server that answers "
     "names that do not exist is named on stderr first, as in sort.",
     "velmora-cli resolve --explain --mode mx-domain-tld example.de"},
    {"lookup", "lookup IP...", "the country of IP addresses in Country.mmdb",
     "Prints \"<ip>\\t<country>\" for each address, the country empty when "
     "the database has none.",
     "velmora-cli lookup 193.0.6.139 2a01:4f8::1"},
    {"modes", "modes", "list the rule pack's modes",
     "Prints \"<id>\\t<key>\\t<label>\" for each mode of the rule pack, in "
     "its order.",
     "velmora-cli modes"},
    {"check-rules", "check-rules [FILE]",
     "check a rule pack as the window loads it",
     "Loads FILE (default: rulepack.json in the app folder) and prints \"OK: "
     "<entries> entries, <modes> modes, <aliases> aliases\", or the "
     "loader's message on stderr.",
     "velmora-cli check-rules my-rulepack.json"},
    {"info", "info [--json]",
     "what a run would use: folders, rule pack, country database, DNS",
     "Prints one line each: the version; the app folder and the user's "
     "folders; the rule pack (path, entries, modes, its dataset); the "
     "country database (path, type, description, build time, the date of "
     "its data when the file records it, IP versions, the fields read); the "
     "DNS servers, the in-flight window and the rate, and whether a server "
     "answers names that do not exist (each is asked for a few random "
     "ones). --json prints the same as one JSON document. A missing or "
     "unreadable file is said on its line, exit 1.",
     "velmora-cli info --country-db GeoLite2-Country.mmdb"},
    {"help", "help [COMMAND]", "this text, or one command's", "",
     "velmora-cli help sort"},
};

// Names must match exactly, case included. The result points into kCommands, so the caller does
// not own it; nullptr means that there is no such command.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// `text` wrapped at kWidth, every line after the first starting at
// `indent`; the first continues from `column`.
std::string Wrap(const std::string& text, size_t column, size_t indent) {
  std::string out;
  // The length of the current output line so far. It starts at `column` because the caller has
  // already written that much of the line.
  size_t at = column;
  bool lineHasWord = false;
  size_t start = 0;
  while (start < text.size()) {
    // Splits at single spaces, so two spaces in a row give an empty word. That is how leading
    // spaces survive: "  sort" yields two empty words, then "sort", and comes out unchanged.
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the space that would join the word to the line: at column 70 an 8-letter word just
    // fits, as 70 + 1 + 8 is 79, and a 9-letter word moves down. A word longer than a whole line
    // is not split and runs past the width.
    if (lineHasWord && at + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      at = indent;
    } else if (lineHasWord) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    lineHasWord = true;
    // Steps over the space. After the last word this lies beyond the end of the text, which ends
    // the loop.
    start = end + 1;
  }
  return out;
}

// Each option indented by two, its text from `column` on.
std::string OptionLines(const std::vector<Option>& options,
                        size_t column = kOptionColumn) {
  std::string out;
  for (const Option& option : options) {
    std::string line = "  " + option.flag;
    // Keeps at least two blanks between flag and text. With column 22 a flag of up to 18
    // characters shares the line with its text; a longer one gets a line of its own, and the text
    // starts below it.
    if (line.size() + 2 > column) {
      out += line + "\n";
      line.clear();
    }
    // Pads with blanks up to the text column, or makes a line of blanks when the flag has just
    // been written above.
    line.resize(column, ' ');
    out += line + Wrap(option.text, column, column) + "\n";
  }
  return out;
}

std::string DefaultModeText(const HelpContext& context) {
  // Covers a pack that is absent as well as one with no modes, for which front() would be
  // undefined.
  if (context.rules == nullptr || context.rules->pack.modes.empty()) {
    return "the rule pack's first mode";
  }
  // The first mode in the pack is the default here, the same one that ModeTable marks "(default)".
  // The two must stay in step.
  const RuleMode& first = context.rules->pack.modes.front();
  return "the first mode, " + std::to_string(first.id) + " " + first.key;
}

std::vector<Option> SortOptions(const HelpContext& context) {
  const int delay = static_cast<int>(kDefaultLineDelay.count());
  // The delay is a divisor, so the default must not be zero. With 10 workers and a delay of 100
  // ms, for example, this is 100 lines a second, and a million lines take 1e6 / 100 / 3600, about
  // 2.8 hours.
  const double perSecond = kDefaultThreadCount * 1000.0 / delay;
  // snprintf cuts what does not fit, so a longer wording needs a larger buffer.
  char pace[256];
  std::snprintf(pace, sizeof pace,
                "each worker's pace, one line every MS milliseconds "
                "(default: %d: %d workers sort at most %.0f lines a second, "
                "a million lines in about %.1f hours); 0 sorts at full speed",
                delay, kDefaultThreadCount, perSecond, 1e6 / perSecond / 3600);
  // The limits and defaults come from the constants themselves, so changing a constant changes the
  // help with it. The order here is the order shown.
  return {
      {"--mode MODE", "the mode to sort by: its id or its key (default: " +
                          DefaultModeText(context) + ")"},
      {"--threads N",
       "worker threads, 1 to " + std::to_string(kMaxThreadCount) +
           " (default: " + std::to_string(kDefaultThreadCount) + ")"},
      {"--delay-ms MS", pace},
      {"--output-dir DIR",
       "make the result directory in DIR, created when missing, instead of "
       "the app folder (for an installed copy, whose folder only an "
       "administrator may write)"},
      {"--json FILE",
       "also write the final table and the run's totals to FILE as JSON; "
       "at the start FILE is replaced by a report saying the run is under "
       "way"},
      {"--explain FILE",
       "after the run (also after a stop) write to FILE, as CSV, one row "
       "per name asked: the domain as the earliest line writes it, the name "
       "asked, its lines, its country, the step that decided (mx, domain, "
       "tld) and how, or why no step did; a resumed run explains the lines "
       "it sorted itself"},
      {"--quiet", "no progress line"},
      {"--resume",
       "sort the rest of the list's most recent unfinished run, in its "
       "result directory (whatever its date) and its mode, so that the files "
       "end as one uninterrupted run's; records of it removed or cut from "
       "its files since are counted lost (exit 1), not written again; a "
       "finished run is said, nothing sorted"},
      {"--again",
       "sort the whole list once more beside a run of it already in the "
       "result directory, or beside a damaged journal there (left as it "
       "is)"},
  };
}

std::vector<Option> InfoOptions() {
  return {{"--json", "print the same as one JSON document"}};
}

std::vector<Option> ResolveOptions(const HelpContext& context) {
  return {{"--mode MODE",
           "the mode to classify by: its id or its key "
           "(default: " +
               DefaultModeText(context) + ")"},
          {"--explain",
           "print why each domain went where it did, as the CSV rows of "
           "sort --explain (lines 1 each)"}};
}

// CommandHelp adds these to the help of each command it describes, since they are accepted before
// or after the command. The default folder is the one in the context, so the text differs between
// installations.
std::vector<Option> GlobalOptions(const HelpContext& context) {
  return {
      {"--app-dir DIR",
       "the folder holding Country.mmdb and rulepack.json, where the result "
       "directories go (default: the executable's folder, " +
           context.appDirectory + ")"},
      {"--country-db FILE",
       "the country database to open (default: Country.mmdb in the app "
       "folder); any MaxMind DB country or city database whose records hold "
       "country names, country/iso_code or country_code"},
      {"--dns-server ADDR",
       "a DNS server to ask: an IPv4 address, or an IPv6 address in "
       "brackets, with an optional :PORT (default 53); repeatable, tried in "
       "order (default: the system's resolver configuration)"},
      {"--dns-in-flight N",
       "DNS questions kept on the wire at most, 1 to " +
           std::to_string(dns::kMaxDnsInFlight) +
           " (default: " + std::to_string(dns::kDefaultDnsInFlight) + ")"},
      {"--dns-rate QPS",
       "at most QPS DNS questions a second (default: 0, no cap beyond the "
       "questions on the wire); public resolvers limit their clients"},
      {"--help", "this text; COMMAND --help or help COMMAND for one command"},
      {"--version", "the version"},
  };
}

std::string ModesSection(const HelpContext& context) {
  // Plain concatenation, so appDirectory has to end in a path separator.
  const std::string path = context.appDirectory + "rulepack.json";
  // Without rules the section gives the reason from packError instead of a table, so help can
  // still be shown when the pack is broken. The message is wrapped like other prose, with later
  // lines indented by two.
  if (context.rules == nullptr) {
    return Wrap("Modes: none listed, the rule pack " + path +
                    " could not be loaded: " + context.packError,
                0, 2) +
           "\n";
  }
  return "Modes of " + path + " (--mode takes the id or the key):\n" +
         ModeTable(*context.rules);
}

std::string ExitCodes() {
  const std::vector<Option> codes = {
      {"0", "success"},
      {"1",
       "refused input (a bad rule pack, no Country.mmdb, a list that cannot "
       "be read, a result folder that cannot be written, a refused start, a "
       "list already sorted there, a damaged journal or a journal folder "
       "that is a link there, a run that cannot be resumed), a sort "
       "that could not read its whole list, write every record it counted "
       "(a full disk or a journal that cannot be written stops it), start "
       "its threads or write its --json or --explain file, or info that "
       "could not read a file it shows"},
      {"2",
       "usage error (an unknown command, option or mode, a missing or bad "
       "value), with the usage on stderr"},
      {"130",
       "a sort stopped by Ctrl-C or SIGTERM; the lines in hand were finished "
       "and counted"},
  };
  // Exit codes are short, so a narrower column does: "  130" is 5 characters, and with the two
  // blanks it needs 7 of the 8.
  constexpr size_t kCodeColumn = 8;
  return "Exit codes:\n" + OptionLines(codes, kCodeColumn);
}

// An empty list means that the command has no options of its own, and CommandHelp then leaves out
// the heading too. FullHelp names its option sections one by one, so a command that gains options
// has to be added in both places.
std::vector<Option> OptionsOf(const std::string& command,
                              const HelpContext& context) {
  if (command == "sort") return SortOptions(context);
  if (command == "resolve") return ResolveOptions(context);
  if (command == "info") return InfoOptions();
  return {};
}

// Decides whether CommandHelp adds the list of modes, so it should name the commands whose options
// include --mode.
bool TakesMode(const std::string& command) {
  return command == "sort" || command == "resolve";
}

// A synopsis wrapped as Wrap does, but never inside a bracketed option:
// "[--json FILE]" stays on one line.
std::string WrapSynopsis(std::string text, size_t indent) {
  // Stands in for a space that must not break. It is one byte, like the space, so Wrap measures
  // the line correctly; the synopsis itself must not contain this byte.
  constexpr char kKeptSpace = '\x01';
  // Counts open brackets, so spaces stay protected until the outermost one closes. In "[--json
  // FILE] LIST" the space before FILE is kept, and the one before LIST may become a line break.
  int depth = 0;
  for (char& c : text) {
    if (c == '[') ++depth;
    if (c == ']') --depth;
    if (c == ' ' && depth > 0) c = kKeptSpace;
  }
  std::string out = Wrap(text, 0, indent);
  // Must come after wrapping, when the line breaks are settled; otherwise Wrap would see ordinary
  // spaces and could split an option.
  std::replace(out.begin(), out.end(), kKeptSpace, ' ');
  return out;
}

}  // namespace

// Goes through the modes twice: first to find the widest id, key and label, then to write lines
// padded to those widths. With no modes the result is empty.
std::string ModeTable(const ActiveRules& rules) {
  const std::vector<RuleMode>& modes = rules.pack.modes;
  size_t idWidth = 0, keyWidth = 0, labelWidth = 0;
  std::vector<std::string> labels;
  for (const RuleMode& mode : modes) {
    // Labels are converted before they are measured, because the converted text is what gets
    // printed and its length in bytes can differ from the UTF-8 form.
    labels.push_back(platform::Utf8ToAnsi(mode.label));
    idWidth = std::max(idWidth, std::to_string(mode.id).size());
    keyWidth = std::max(keyWidth, mode.key.size());
    labelWidth = std::max(labelWidth, labels.back().size());
  }
  std::string out;
  // One index runs over pack.modes, the labels and rules.modes, so these must keep the same order.
  // A mode with no counterpart in rules.modes is shown as "no DNS".
  for (size_t i = 0; i < modes.size(); ++i) {
    const RuleMode& mode = modes[i];
    // The typed modes stand in the pack's order.
    const bool asksDns = i < rules.modes.size() && AsksDns(rules.modes[i]);
    std::string id = std::to_string(mode.id);
    // Aligns ids to the right: beside an id of 12, the id 1 is written as " 1".
    id.insert(0, idWidth - id.size(), ' ');
    std::string line = "  " + id + "  " + mode.key;
    // The subtraction cannot wrap below zero, because keyWidth is the maximum over these same
    // modes. The 2 is the gap before the next column.
    line.append(keyWidth - mode.key.size() + 2, ' ');
    line += labels[i];
    line.append(labelWidth - labels[i].size() + 2, ' ');
    line += asksDns ? "asks DNS" : "no DNS";
    if (i == 0) line += "  (default)";
    out += line + "\n";
  }
  return out;
}

std::string FullHelp(const HelpContext& context) {
  std::string out =
      Wrap("velmora-cli " + std::string(kVersionText) +
               " sorts a mail list into one file per country, by the "
               "countries of each domain's mail exchangers, its own "
               "addresses or its top-level domain, in the order the chosen "
               "mode gives.",
           0, 0) +
      "\n\n";
  out += kSynopsis;
  out += "       velmora-cli help COMMAND\n\nCommands:\n";
  for (const Command& command : kCommands) {
    // The two leading spaces are part of the text, so Wrap counts them in the first line's width;
    // continuation lines are indented by 4 to stand apart from the next command.
    out += WrapSynopsis(std::string("  ") + command.synopsis, 4) +
           "\n      " + command.summary + "\n";
  }
  out += "\nOptions of sort:\n" + OptionLines(SortOptions(context));
  out += "\nOptions of resolve:\n" + OptionLines(ResolveOptions(context));
  out += "\nOptions of info:\n" + OptionLines(InfoOptions());
  out += "\nGlobal options, before or after the command:\n" +
         OptionLines(GlobalOptions(context));
  out += "\n" + ModesSection(context);
  out += "\n" + ExitCodes();
  out += "\nExamples:\n";
  // Examples follow the table's order, so a new entry in kCommands shows up here and in the
  // command list without further changes.
  for (const Command& command : kCommands) {
    out += std::string("  ") + command.example + "\n";
  }
  return out;
}

std::string CommandHelp(const std::string& name, const HelpContext& context) {
  const Command* command = FindCommand(name);
  // An empty string tells the caller that the name is unknown; a known command gives text that is
  // not empty.
  if (command == nullptr) return std::string();
  // Must come before the description is used, since the entry for help has none.
  if (name == "help") return FullHelp(context);
  // Continuation lines start at 11, four columns past the program name, which follows the 7
  // characters of "Usage: ".
  std::string out = WrapSynopsis("Usage: velmora-cli [GLOBAL OPTIONS] " +
                                     std::string(command->synopsis),
                                 11) +
                    "\n\n";
  out += Wrap(command->description, 0, 0) + "\n";
  const std::vector<Option> options = OptionsOf(name, context);
  if (!options.empty()) out += "\nOptions:\n" + OptionLines(options);
  out += "\nGlobal options:\n" + OptionLines(GlobalOptions(context));
  if (TakesMode(name)) out += "\n" + ModesSection(context);
  out += "\n" + ExitCodes();
  out += std::string("\nExample:\n  ") + command->example + "\n";
  return out;
}

std::string ShortUsage() {
  std::string out = kSynopsis;
  out += "Commands:";
  for (const Command& command : kCommands) {
    // Compares pointers, not text: only the first entry holds the same pointer as kCommands[0], so
    // it gets a space and the others a comma, as in "Commands: sort, resolve".
    out += std::string(command.name == kCommands[0].name ? " " : ", ") +
           command.name;
  }
  // This text does not pass through Wrap, so its line breaks are set by hand and need moving when
  // the wording changes.
  out +=
      "\n\"velmora-cli --help\" lists every option with its default, "
      "\"velmora-cli help\nCOMMAND\" tells about one command.\n";
  return out;
}

}  // namespace velmora::cli
