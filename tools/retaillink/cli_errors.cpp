/*
 * Turns a failed CLI11 parse into one message and a usage hint. DescribeParseError passes the
 * error to Describe, which picks the wording by error type and then by matching the parser's own
 * text, while Hint builds the usage line for the selected subcommand. Both read what the parse
 * left in the app, its selected subcommands and unplaced words, so they must run before that state
 * is cleared or parsed anew. Nearest supplies the spelling suggestions, and AtLeast is a validator
 * whose description TypeWords later cuts off.
 */
#include "cli_errors.hpp"

#include <algorithm>
#include <regex>

#include "tool.hpp"

namespace retaillink::tool {
namespace {

// Without arguments get_subcommands gives the subcommands the parse selected, so this follows the
// first one at each level and returns app itself when none was selected.
const CLI::App& Deepest(const CLI::App& app) {
  const CLI::App* current = &app;
  while (!current->get_subcommands().empty()) current = current->get_subcommands().front();
  return *current;
}

std::vector<std::string> SubcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // With a filter get_subcommands goes through the declared subcommands, selected or not.
  for (const CLI::App* sub : app.get_subcommands(
           [](const CLI::App* s) { return !s->get_name().empty() && !s->get_disabled(); }))
    names.push_back(sub->get_name());
  return names;
}

// Long and short names of the options of app and of every app above it:
// global options are accepted after the subcommand too.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* a = &app; a; a = a->get_parent()) {
    for (const CLI::Option* opt : a->get_options()) {
      if (opt->get_positional() && opt->get_lnames().empty() && opt->get_snames().empty()) continue;
      if (opt->get_group().empty()) continue;  // hidden
      for (const auto& l : opt->get_lnames()) names.push_back("--" + l);
      for (const auto& s : opt->get_snames()) names.push_back("-" + s);
    }
  }
  return names;
}

const CLI::Option* FindOption(const CLI::App& app, const std::string& name) {
  // The search goes upwards, so a subcommand's own option wins over one of the same name further
  // up.
  for (const CLI::App* a = &app; a; a = a->get_parent()) {
    for (const CLI::Option* opt : a->get_options())
      if (opt->check_name(name)) return opt;
  }
  return nullptr;
}

std::string Join(const std::vector<std::string>& words, const char* between) {
  std::string joined;
  for (const auto& w : words) joined += (joined.empty() ? "" : between) + w;
  return joined;
}

std::string Hint(const CLI::App& app) {
  const std::string path = SubcommandPath(app);
  const std::string name = "retaillink" + (path.empty() ? "" : " " + path);
  // The trailing line breaks of the usage text have to go, since the help pointer follows on the
  // same line.
  std::string usage = CLI::Formatter().make_usage(&Deepest(app), name);
  while (!usage.empty() && (usage.back() == '\n' || usage.back() == ' ')) usage.pop_back();
  return usage + "; see '" + name + " --help'";
}

std::string Suggestion(const std::string& word, const std::vector<std::string>& names) {
  const std::string near = Nearest(word, names);
  return near.empty() ? "" : "; did you mean '" + near + "'?";
}

std::string TypeWords(const std::string& type) {
  // A validator's description follows the type after a colon: "INT:>=1" is cut to "INT". Without a
  // colon find gives npos and the whole type stays.
  const std::string base = type.substr(0, type.find(':'));
  if (base == "INT") return "a whole number";
  if (base == "UINT") return "a whole number of 0 or more";
  if (base == "FLOAT") return "a number";
  return base;
}

// The words the parser could not place, wherever it left them.
std::vector<std::string> Leftovers(const CLI::App& app) {
  std::vector<std::string> left = app.remaining();
  const CLI::App& deepest = Deepest(app);
  if (left.empty() && &deepest != &app) left = deepest.remaining();
  return left;
}

std::string NotASubcommand(const CLI::App& where, const std::string& word) {
  const auto names = SubcommandNames(where);
  std::string message = "'" + word + "' is not a subcommand";
  const std::string near = Nearest(word, names);
  if (!near.empty()) return message + "; did you mean '" + near + "'?";
  return message + " (the subcommands: " + Join(names, ", ") + ")";
}

std::string Unexpected(const CLI::App& app, const std::vector<std::string>& left) {
  const CLI::App& deepest = Deepest(app);
  for (const std::string& word : left) {
    // A lone "-" does not count as an option.
    if (word.size() > 1 && word[0] == '-') {
      // "--name=value" is looked up and reported as "--name", or the value would add to the edit
      // distance.
      const std::string name = word.substr(0, word.find('='));
      return "unknown option " + name + Suggestion(name, OptionNames(deepest));
    }
  }
  if (!left.empty() && !SubcommandNames(deepest).empty())
    return NotASubcommand(deepest, left.front());
  if (left.size() == 1) return "unexpected argument '" + left.front() + "'";
  return "unexpected arguments '" + Join(left, "' '") + "'";
}

std::string Describe(const CLI::App& app, const CLI::ParseError& error) {
  const CLI::App& deepest = Deepest(app);
  // The match results point into this string, so it must be a named copy that outlives them.
  const std::string what = error.what();
  std::smatch m;
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) return Unexpected(app, Leftovers(app));
  // An unknown option is the likelier cause of whatever else is missing.
  if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    const std::vector<std::string> left = Leftovers(app);
    for (const std::string& word : left)
      if (word.size() > 1 && word[0] == '-') return Unexpected(app, left);
  }
  // Told apart by the parser's exact wording; any other missing requirement falls through to the
  // end and keeps the parser's text.
  if (dynamic_cast<const CLI::RequiredError*>(&error) && what == "A subcommand is required") {
    for (const std::string& word : Leftovers(app))
      if (word.empty() || word[0] != '-') return NotASubcommand(deepest, word);
    return "a subcommand is required: " + Join(SubcommandNames(deepest), ", ");
  }
  static const std::regex kConversion("Could not convert: (\\S+) = (.*)");
  // "Could not convert: --count = x" becomes "--count: 'x' is not a whole number" when the
  // option's type is INT.
  if (std::regex_match(what, m, kConversion)) {
    const CLI::Option* opt = FindOption(deepest, m[1].str());
    const std::string type = opt ? TypeWords(opt->get_type_name()) : "a value of its kind";
    return m[1].str() + ": '" + m[2].str() + "' is not " + type;
  }
  static const std::regex kMissing("(\\S+): (\\d+) required (\\S+) missing");
  // "--count: 1 required INT missing" becomes "--count needs a value (a whole number)".
  if (std::regex_match(what, m, kMissing)) {
    const bool one = m[2].str() == "1";
    return m[1].str() + " needs " + (one ? "a value" : m[2].str() + " values") + " (" +
           TypeWords(m[3].str()) + ")";
  }
  return what;
}

std::size_t Distance(const std::string& a, const std::string& b) {
  // Edit distance with adjacent transpositions.
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i bytes of a and the first j of b; row and column 0
  // stand for the empty string. "improt" to "import" costs 1, as a swap of neighbours, instead of
  // 2 substitutions.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

}  // namespace

std::string SubcommandPath(const CLI::App& app) {
  std::string path;
  for (const CLI::App* current = &app; !current->get_subcommands().empty();) {
    current = current->get_subcommands().front();
    path += (path.empty() ? "" : " ") + current->get_name();
  }
  return path;
}

UsageError DescribeParseError(const CLI::App& app, const CLI::ParseError& error) {
  return {Describe(app, error), Hint(app)};
}

std::string Nearest(const std::string& word, const std::vector<std::string>& names) {
  if (word.empty()) return "";
  // A unique abbreviation first: "imp" is import.
  std::vector<std::string> prefixed;
  // Only longer names count as completions. With several of them the abbreviation is ambiguous and
  // the edit distance decides.
  for (const auto& name : names)
    if (name.size() > word.size() && name.compare(0, word.size(), word) == 0)
      prefixed.push_back(name);
  if (prefixed.size() == 1) return prefixed.front();
  std::string best;
  // One above the largest distance accepted, because the test below is strict: 2 edits for words
  // of up to 8 bytes, 3 for 9. On a tie the earlier name stays.
  std::size_t bestDistance = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const auto& name : names) {
    const std::size_t d = Distance(word, name);
    if (d < bestDistance) {
      bestDistance = d;
      best = name;
    }
  }
  return best;
}

// An empty result accepts the value. AtLeast(1) answers "0" with "0 is too small: give 1 or more".
CLI::Validator AtLeast(std::int64_t min) {
  return CLI::Validator(
      [min](std::string& value) -> std::string {
        const auto n = ParseNumber(value);
        if (!n) return {};  // the conversion says what is wrong
        if (*n >= min) return {};
        return value + " is too small: give " + std::to_string(min) + " or more";
      },
      ">=" + std::to_string(min));
}

}  // namespace retaillink::tool
