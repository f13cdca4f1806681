// The bash completion script, made from the subcommands and options
// themselves so that it never falls behind them: the build runs
// `retaillink --bash-completion` and installs what it prints.
#include <map>
#include <sstream>

#include "commands.hpp"

namespace retaillink::tool {
namespace {

struct Tables {
  std::map<std::string, std::string> subcommands;  // by path: the names below it
  std::map<std::string, std::string> options;      // by path: every option name
  std::map<std::string, std::string> valued;       // by path: the options that take a value
  std::map<std::string, std::string> values;       // by "path|option" or "path|#n": the words
};

void Add(std::string& list, const std::string& word) { list += (list.empty() ? "" : " ") + word; }

// What a value may be: the choices of a TEXT:{a,b} type, files, or nothing
// to offer.
std::string ValueWords(const CLI::Option& opt) {
  const std::string type = opt.get_type_name();
  if (opt.get_single_name() == "device") return "hid virtual:";
  const auto open = type.find('{'), close = type.rfind('}');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    std::string words = type.substr(open + 1, close - open - 1);
    for (char& c : words)
      if (c == ',') c = ' ';
    return words;
  }
  if (type.find("FILE") != std::string::npos || type.find("DIR") != std::string::npos ||
      type == "TEXT" || type.empty())
    return "@file";
  return "@none";
}

void Walk(const CLI::App& app, const std::string& path, Tables& t) {
  int positional = 0;
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_group().empty()) continue;  // hidden
    if (!opt->nonpositional()) {
      t.values[path + "|#" + std::to_string(positional++)] = ValueWords(*opt);
      continue;
    }
    for (const auto& name : opt->get_lnames()) {
      Add(t.options[path], "--" + name);
      if (opt->get_type_size_max() > 0) {
        Add(t.valued[path], "--" + name);
        t.values[path + "|--" + name] = ValueWords(*opt);
      }
    }
    for (const auto& name : opt->get_snames()) {
      Add(t.options[path], "-" + name);
      if (opt->get_type_size_max() > 0) {
        Add(t.valued[path], "-" + name);
        t.values[path + "|-" + name] = ValueWords(*opt);
      }
    }
  }
  for (const CLI::App* sub :
       app.get_subcommands([](const CLI::App* s) { return !s->get_name().empty(); })) {
    Add(t.subcommands[path], sub->get_name());
    Walk(*sub, path + " " + sub->get_name(), t);
  }
}

std::string Table(const char* name, const std::map<std::string, std::string>& table) {
  std::string text = "  local -A " + std::string(name) + "=(\n";
  for (const auto& [key, value] : table) text += "    [\"" + key + "\"]=\"" + value + "\"\n";
  return text + "  )\n";
}

}  // namespace

std::string BashCompletion(const CLI::App& app) {
  Tables t;
  // bash has no empty key: the paths begin with the tool's name.
  Walk(app, "retaillink", t);
  std::ostringstream s;
  s << "# bash completion for retaillink, made by `retaillink --bash-completion`.\n"
       "_retaillink() {\n"
       "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
    << Table("subcommands", t.subcommands) << Table("options", t.options)
    << Table("valued", t.valued) << Table("values", t.values)
    << R"(  local path=retaillink top=retaillink n=0 i w words
  # Where the words so far lead: the subcommand and the positional count.
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if [[ $w == : ]]; then i=$((i + 1)); continue; fi  # virtual:DIR, split at the colon
    if [[ " ${valued[$path]-} ${valued[$top]-} " == *" $w "* ]]; then i=$((i + 1)); continue; fi
    [[ $w == -* ]] && continue
    if [[ " ${subcommands[$path]-} " == *" $w "* ]]; then
      path="$path $w"
      n=0
      continue
    fi
    n=$((n + 1))
  done
  if [[ $prev == -* && " ${valued[$path]-} ${valued[$top]-} " == *" $prev "* ]]; then
    words=${values["$path|$prev"]-${values["$top|$prev"]}}
  elif [[ $cur == -* ]]; then
    words="${options[$path]-}"
    [[ $path != "$top" ]] && words+=" ${options[$top]-}"
  elif [[ -n ${subcommands[$path]-} ]]; then
    words=${subcommands[$path]-}
  else
    words=${values["$path|#$n"]-@none}
  fi
  case $words in
    @file) COMPREPLY=($(compgen -f -- "$cur")) ;;
    @none) COMPREPLY=() ;;
    *) COMPREPLY=($(compgen -W "$words" -- "$cur")) ;;
  esac
}
complete -o filenames -F _retaillink retaillink
)";
  return s.str();
}

}  // namespace retaillink::tool
