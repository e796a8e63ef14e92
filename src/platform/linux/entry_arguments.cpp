/*
 * Turns the argument vector into one record: a scan picks out the launch URI, then the parser
 * fills the option fields through a table of pointers into that record. Printing the usage builds
 * the same table, so both list the same options.
 */
#include "platform/linux/entry_arguments.h"

#include <cstring>

#include "foundation/platform/command_line.h"

namespace {

constexpr char SCHEME[] = "tavikvireska";
constexpr char VERSION_TEXT[] = "2.2.0.36";
constexpr int OPTION_COUNT = 5;

struct OptionTable {
  // The rows hold addresses of the record's fields, so the record must outlive the table.
  sys::CommandLineOption rows[OPTION_COUNT];
};

// The table in the order the usage lists it, writing into the record's fields.
OptionTable optionTable(EntryArguments& arguments) {
  return {{{"bigdump", "Include full heap in crash dumps.", &arguments.bigDump},
           {"xcmp-log-dir", "Log directory for xcm+", &arguments.logDirectory},
           {"xcmp-log-filter", "Log filter for xcm+", &arguments.logFilter},
           {"no-hwdec", "Force software video decoding", &arguments.noHwdec},
           {"rtp-log", "Log rtp packets", &arguments.rtpLog}}};
}

void findLaunchUri(int argc, char** argv, EntryArguments& arguments) {
  // Leaves out the terminator, giving 12; with it, only an argument equal to the bare scheme would
  // match.
  const size_t schemeLength = sizeof(SCHEME) - 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], SCHEME, schemeLength) != 0) continue;
    const size_t length = std::strlen(argv[i]);
    // Copies the terminator too: 255 characters fill the 256 bytes, while 256 characters leave the
    // URI empty.
    if (length <= EntryArguments::LAUNCH_URI_MAX) std::memcpy(arguments.launchUri, argv[i], length + 1);
    return;
  }
}

}  // namespace

EntryArguments readEntryArguments(int argc, char** argv) {
  EntryArguments arguments;
  findLaunchUri(argc, argv, arguments);
  OptionTable table = optionTable(arguments);
  arguments.helpRequested = !sys::parseCommandLine(sys::CommandLineArgs(argc, argv), table.rows, OPTION_COUNT, nullptr, 0);
  return arguments;
}

void printEntryUsage(int argc, char** argv) {
  // Only supplies addresses for the rows; its values are not read here.
  EntryArguments unused;
  const OptionTable table = optionTable(unused);
  sys::printCommandLineUsage(sys::CommandLineArgs(argc, argv), table.rows, OPTION_COUNT, VERSION_TEXT, nullptr);
}
