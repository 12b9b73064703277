/*
 * Turns the command line into WatchOptions, or into a request for help or the version, or an error
 * message. parseOptions walks the options first, passing each value to setValue, and hands what
 * remains to parseOperand one by one. The first problem ends the parse through fail, so a caller
 * sees one message at a time. Nothing is printed here; the outcome tells the caller what to do.
 */
#include "watch/options.h"

#include "metrics/quote.h"
#include "watch/labels.h"
#include "watch/number.h"

namespace watch {

namespace {

// Starts from a fresh result, so options parsed before the error do not reach the caller.
ParsedOptions fail(std::string message) {
  ParsedOptions parsed;
  parsed.outcome = OptionsOutcome::kError;
  parsed.message = std::move(message);
  return parsed;
}

std::string optionName(char letter) { return metrics::quoteLabelValue(std::string{'-', letter}); }

// The value of an option, checked; an error message otherwise.
[[nodiscard]] bool setValue(WatchOptions& options, char letter, std::string_view value, std::string& error) {
  const std::string option{'-', letter};
  switch (letter) {
    case 'c':
    case 'o':
    case 'd':
      if (value.empty()) {
        error = option + " takes a path, not \"\"";
        return false;
      }
      if (letter == 'c') {
        options.config = value;
        // Recorded apart from the path, since naming the default file with -c must still differ
        // from not giving -c when there are operands.
        options.configGiven = true;
      } else if (letter == 'o') {
        options.textfile = value;
      } else {
        options.runDirectory = value;
      }
      return true;
    case 'm':
    case 'i': {
      const uint32_t max = letter == 'm' ? kMaxMinElements : kMaxIntervalSeconds;
      const std::optional<uint32_t> count = parseCount(value, max);
      if (!count) {
        error = option + " takes " + countWords(max) + ", not " + metrics::quoteLabelValue(value);
        return false;
      }
      (letter == 'm' ? options.minElements : options.intervalSeconds) = *count;
      return true;
    }
  }
  // Not reached from parseOptions, which admits only the letters handled above. A new letter has
  // to be added both there and here, or it fails with an empty message.
  return false;
}

}  // namespace

ParsedOptions parseOptions(std::span<const char* const> arguments, const char* runtimeDirectory) {
  ParsedOptions parsed;
  WatchOptions& options = parsed.options;
  // Set before the options are read, so -d overrides it; null or empty keeps the default.
  if (runtimeDirectory != nullptr && *runtimeDirectory != '\0') options.runDirectory = runtimeDirectory;
  size_t next = 0;
  while (next < arguments.size()) {
    const std::string_view argument = arguments[next];
    // The first argument that is no option ends the options, and a lone "-" is such an operand.
    // Later arguments are operands even when they start with '-'.
    if (argument.size() < 2 || argument[0] != '-') break;
    ++next;
    if (argument == "--") break;
    if (argument.starts_with("--")) {
      if (argument == "--help") parsed.outcome = OptionsOutcome::kHelp;
      if (argument == "--version") parsed.outcome = OptionsOutcome::kVersion;
      // Help and version return at once, so whatever follows them is not checked.
      if (parsed.outcome != OptionsOutcome::kRun) return parsed;
      // The option as typed, without a value attached by "=".
      const std::string_view name = argument.substr(0, argument.find('='));
      if (name == "--help" || name == "--version") return fail("option " + metrics::quoteLabelValue(name) + " takes no value");
      return fail("unknown option " + metrics::quoteLabelValue(name));
    }
    // Only 'h' takes no value; any other known letter uses up the rest of the argument and ends
    // the loop. "-m3" gives the value "3", as does "-m 3", while "-m=3" gives "=3", which
    // parseCount refuses.
    for (size_t at = 1; at < argument.size(); ++at) {
      const char letter = argument[at];
      if (letter == 'h') {
        parsed.outcome = OptionsOutcome::kHelp;
        return parsed;
      }
      if (std::string_view("codmi").find(letter) == std::string_view::npos) {
        return fail("unknown option " + optionName(letter));
      }
      std::string_view value = argument.substr(at + 1);
      if (value.empty()) {
        if (next == arguments.size()) return fail("option " + optionName(letter) + " needs a value");
        // Taken as it stands, even with a leading '-': "-c -o" names a config file "-o".
        value = arguments[next++];
      }
      std::string error;
      if (!setValue(options, letter, value, error)) return fail(error);
      break;
    }
  }
  for (; next < arguments.size(); ++next) {
    WatchEntry entry;
    std::string why;
    if (!parseOperand(arguments[next], sources::sources(), entry, why)) {
      return fail("operand " + metrics::quoteLabelValue(arguments[next]) + ": " + why);
    }
    options.operands.push_back(std::move(entry));
  }
  return parsed;
}

// The default paths come from the constants, but the default of 1 for -m is written out and has to
// be kept in step by hand.
std::string watchUsageText() {
  return "usage: certificate_metrics_watch [-c CONFIG] [-o TEXTFILE] [-d RUN_DIRECTORY] [-m MIN_ELEMENTS]\n"
         "       [-i SECONDS] [--] [PATTERN...]\n"
         "  -c CONFIG         patterns to watch, one a line (default " +
         std::string(kDefaultConfig) +
         ";\n"
         "                    read when given or when no PATTERN is)\n"
         "  -o TEXTFILE       the textfile to publish (default " +
         std::string(kDefaultTextfile) +
         ")\n"
         "  -d RUN_DIRECTORY  private directory for the last states\n"
         "                    (default $RUNTIME_DIRECTORY, else " +
         std::string(kDefaultRunDirectory) +
         ")\n"
         "  -m MIN_ELEMENTS   path elements in every label at least (default 1)\n"
         "  -i SECONDS        run again every SECONDS until terminated\n"
         "  -h, --help        print this text and exit\n"
         "  --version         print the version and exit\n";
}

}  // namespace watch
