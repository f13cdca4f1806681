// The manual page, made from the same subcommands, options and texts as
// --help: the build runs `retaillink --man-page` and installs what it
// prints.
#include <sstream>

#include "commands.hpp"
#include "retaillink_host.h"

namespace retaillink::tool {
namespace {

// Text for roff: backslashes escaped, no line that starts a request.
std::string Roff(const std::string& text) {
  // roff takes a line that starts with a dot or an apostrophe as a request, so \& , which prints
  // nothing, is put in front: ".profile" becomes "\&.profile". A plain hyphen may be typeset as a
  // typographic one; \- keeps option names in a form that can be copied.
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

// CLI11's own usage line without its label and trailing line end, so that it can stand inside a
// quoted section heading.
std::string Usage(const CLI::App& app, const std::string& name) {
  std::string usage = CLI::Formatter().make_usage(&app, name);
  const std::string label = "Usage: ";
  if (usage.compare(0, label.size(), label) == 0) usage = usage.substr(label.size());
  while (!usage.empty() && (usage.back() == '\n' || usage.back() == ' ')) usage.pop_back();
  return usage;
}

void Options(std::ostringstream& s, const CLI::App& app) {
  for (const CLI::Option* opt : app.get_options()) {
    if (opt->get_group().empty()) continue;
    if (opt->get_single_name() == "help" || opt->get_single_name() == "help-all") {
      if (app.get_parent()) continue;  // every subcommand has them
    }
    std::string names;
    if (!opt->nonpositional()) {
      names = "\\fI" + Roff(opt->get_name()) + "\\fR";
    } else {
      for (const auto& n : opt->get_snames())
        names += (names.empty() ? "" : ", ") + ("\\fB\\-" + Roff(n) + "\\fR");
      for (const auto& n : opt->get_lnames())
        names += (names.empty() ? "" : ", ") + ("\\fB\\-\\-" + Roff(n) + "\\fR");
      if (opt->get_type_size_max() > 0) names += " \\fI" + Roff(opt->get_type_name()) + "\\fR";
    }
    if (opt->get_required()) names += " (required)";
    s << ".TP\n" << names << "\n" << Roff(opt->get_description()) << "\n";
  }
}

// A subcommand's footer less the table of exit codes, which has a section.
std::string OwnFooter(const CLI::App& app) {
  std::string footer = app.get_footer();
  // The table of exit codes and the examples have sections of their own.
  for (const char* own : {kExitCodeHelp, kImportExamples}) {
    const auto at = footer.find(own);
    if (at != std::string::npos) footer.erase(at, std::string_view(own).size());
  }
  while (!footer.empty() && footer.back() == '\n') footer.pop_back();
  return footer;
}

void Subcommands(std::ostringstream& s, const CLI::App& app, const std::string& name) {
  for (const CLI::App* sub :
       app.get_subcommands([](const CLI::App* a) { return !a->get_name().empty(); })) {
    const std::string path = name + " " + sub->get_name();
    s << ".SS \"" << Roff(Usage(*sub, path)) << "\"\n" << Roff(sub->get_description()) << "\n";
    const std::string footer = OwnFooter(*sub);
    if (!footer.empty()) s << ".PP\n" << Roff(footer) << "\n";
    Options(s, *sub);
    Subcommands(s, *sub, path);
  }
}

}  // namespace

std::string ManPage(const CLI::App& app) {
  std::ostringstream s;
  s << ".TH RETAILLINK 1 \"\" \"retaillink " << rl_version() << "\" \"User Commands\"\n"
    << ".SH NAME\nretaillink \\- exchange data with the retail device over USB HID\n"
    << ".SH SYNOPSIS\n.B retaillink\n[\\fIOPTIONS\\fR] \\fISUBCOMMAND\\fR [\\fIARGUMENTS\\fR]\n"
    << ".SH DESCRIPTION\n"
    << "retaillink does what the library does, for people and scripts: it opens the link to the "
       "device, imports host text files into device files and downloads them, sends files, "
       "listens for the records the device pushes and decodes them, checks frames, encodes "
       "answers, reads device files and link traces, lists the attached devices and feeds the "
       "virtual device.\n"
    << ".SH OPTIONS\nThese may be given before or after the subcommand.\n";
  Options(s, app);
  s << ".SH SUBCOMMANDS\n";
  Subcommands(s, app, "retaillink");
  // Examples, one a line, each with what it does after its '#'.
  s << ".SH EXAMPLES\n";
  std::istringstream examples(kImportExamples);
  std::string example;
  std::getline(examples, example);  // its title
  while (std::getline(examples, example)) {
    const auto first = example.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    std::string command = example.substr(first), what;
    if (const auto hash = command.find("  #"); hash != std::string::npos) {
      what = command.substr(command.find_first_not_of(' ', hash + 3));
      command = command.substr(0, command.find_last_not_of(' ', hash) + 1);
    }
    s << ".TP\n.B " << Roff(command) << "\n" << (what.empty() ? "" : Roff(what) + "\n");
  }
  s << ".SH \"EXIT STATUS\"\n";
  std::istringstream table(kExitCodeHelp);
  std::string line;
  std::getline(table, line);  // its title
  while (std::getline(table, line)) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (first <= 2 && line.size() > first + 1 &&
        std::isdigit(static_cast<unsigned char>(line[first]))) {
      s << ".TP\n.B " << line[first] << "\n"
        << Roff(line.substr(line.find_first_not_of(' ', first + 1))) << "\n";
    } else {
      s << Roff(line.substr(first)) << "\n";
    }
  }
  s << ".SH ENVIRONMENT\n"
    << ".TP\n.B RETAILLINK_DEVICE\n\\fBhid\\fR (or unset, or empty): the device over USB HID; "
       "\\fBvirtual:\\fR\\fIDIR\\fR: the virtual device, whose state lives in the folder "
       "\\fIDIR\\fR. "
       "\\fB\\-\\-device\\fR overrides it.\n"
    << ".TP\n.B RETAILLINK_TRACE\nappend every link event to this file (with the virtual device, "
       "\\fIDIR\\fR/trace by default). \\fB\\-\\-trace\\fR overrides it.\n"
    << ".TP\n.B RETAILLINK_SLEEP\n\\fBreal\\fR: the virtual device waits out the pacing sleeps "
       "too.\n"
    << ".TP\n.B RETAILLINK_THREADS\n\\fB1\\fR: one thread only; an import reads, writes and sorts "
       "on the tool's own thread.\n"
    << ".SH FILES\n"
    << "Below the installation prefix (/usr for the system's own):\n"
    << ".TP\n.I lib/udev/rules.d/70\\-retaillink.rules\n"
       "gives the user at the machine's seat access to the device's hidraw node.\n"
    << ".TP\n.I share/retaillink/udev/71\\-retaillink\\-group.rules\n"
       "gives the members of the group retaillink access, for services and users who are not "
       "at the seat; copy it to /etc/udev/rules.d to use it.\n";
  return s.str();
}

}  // namespace retaillink::tool
