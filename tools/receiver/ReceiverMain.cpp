// tambrello-receiver: a stand-in for the Tambrello desktop application. Listens on 127.0.0.1,
// reads the plug-in's audio frames strictly and writes each connection's audio to WAV files.

#include "Platform.h"
#include "Receiver.h"
#include "StatusDisplay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{
constexpr uint16_t defaultPort = 10000;
constexpr int usageErrorExitCode = 2;
constexpr int setupErrorExitCode = 1;

const char* const usage =
    "usage: tambrello-receiver [--port N] [--out DIR]\n"
    "\n"
    "Stands in for the Tambrello desktop application: listens on 127.0.0.1 for the plug-in's\n"
    "connections and writes the audio of each one to a float32 WAV file.\n"
    "\n"
    "  --port N   TCP port on 127.0.0.1 (default 10000; 0 lets the system choose)\n"
    "  --out DIR  existing folder for the WAV files (default: the current folder);\n"
    "             connection K writes connection-K.wav, then connection-K-part2.wav ... when\n"
    "             its channel count or rate changes; files of the same name are replaced\n"
    "  --help     show this text\n"
    "\n"
    "Prints \"listening on 127.0.0.1:PORT\" once it listens, then one line per event and the\n"
    "live status of each connection. SIGINT or SIGTERM closes every file and prints a summary.\n"
    "Exit codes: 0 after a signal, 1 if it cannot start (port in use, output folder), 2 on bad options.\n";

// Returns the exit code it was given, so that main can report and leave in a single statement.
int fail (int exitCode, const std::string& message)
{
    std::fprintf (stderr, "tambrello-receiver: %s\n", message.c_str());
    return exitCode;
}

bool parsePort (const std::string& text, uint16_t& port)
{
    // Five digits at most keep stoul from throwing and leave only 65536 to 99999 for the range
    // check below. "00080" passes as 80, while "+80" and "000080" are refused. On failure port is
    // left untouched.
    if (text.empty() || text.size() > 5 || text.find_first_not_of ("0123456789") != std::string::npos)
        return false;

    const auto value = std::stoul (text);

    if (value > 65535)
        return false;

    port = (uint16_t) value;
    return true;
}

// Returns the problem as one line, or an empty string when the folder can be used. It creates
// nothing, so a missing folder is an error.
std::string checkOutputFolder (const std::string& folder)
{
    struct stat info {};

    if (::stat (folder.c_str(), &info) != 0)
        return "output folder '" + folder + "' is not usable: " + std::strerror (errno);

    if (! S_ISDIR (info.st_mode))
        return "output folder '" + folder + "' is not a folder";

#if defined(_WIN32)
    if (::_access (folder.c_str(), 2) != 0) // Windows folders have no execute bit; 2 asks for writing
#else
    if (::access (folder.c_str(), W_OK | X_OK) != 0)
#endif
        return "output folder '" + folder + "' is not writable: " + std::strerror (errno);

    return {};
}
}

int main (int argc, char* argv[])
{
    uint16_t port = defaultPort;
    std::string outputFolder = ".";

    // Accepts both "--port=9000" and "--port 9000". Without an equals sign find returns npos, and
    // substr then yields the whole argument as the name. If an option is repeated, the last value
    // wins.
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        std::string value;
        const auto equals = arg.find ('=');
        const auto name = arg.substr (0, equals);
        const bool takesValue = name == "--port" || name == "--out";

        // Acts at once, so options after it are not looked at, but a bad option before it has
        // already ended the program.
        if (arg == "--help" || arg == "-h")
        {
            std::fputs (usage, stdout);
            return 0;
        }

        if (! takesValue)
            return fail (usageErrorExitCode, "unknown option '" + arg + "' (see --help)");

        // Only the first equals sign splits, so "--out=a=b" gives the folder "a=b". In the
        // two-argument form the next argument is taken whatever it looks like: "--port --out" is
        // reported as a bad port '--out'.
        if (equals != std::string::npos)
            value = arg.substr (equals + 1);
        else if (i + 1 < argc)
            value = argv[++i];
        else
            return fail (usageErrorExitCode, "option " + name + " needs a value (see --help)");

        if (name == "--port" && ! parsePort (value, port))
            return fail (usageErrorExitCode, "bad port '" + value + "' (expected 0 to 65535)");

        if (name == "--out")
        {
            if (value.empty())
                return fail (usageErrorExitCode, "option --out needs a folder");

            outputFolder = value;
        }
    }

    const auto folderProblem = checkOutputFolder (outputFolder);

    if (! folderProblem.empty())
        return fail (setupErrorExitCode, folderProblem);

    std::string error;
    // Installed before the port is opened, so a stop request that arrives during start-up waits in
    // the handle and ends run on its first pass.
    const auto stopHandle = receiver::platform::installStopRequests (error);

    if (stopHandle == receiver::platform::invalidSocket)
        return fail (setupErrorExitCode, "cannot install the signal handlers: " + error);

    // Declared before the receiver, which keeps a reference to it; locals are destroyed in reverse
    // order, so the display outlives its user.
    receiver::StatusDisplay display (stdout, receiver::platform::isTerminal (stdout));
    receiver::Receiver receiver (outputFolder, display);

    if (! receiver.listen (port, error))
        return fail (setupErrorExitCode, error);

    // Prints the bound port, which differs from the requested one when that was 0. The flush
    // matters when stdout is a pipe or a file, where the line would otherwise sit in the buffer
    // while a waiting program looks for it.
    std::printf ("listening on 127.0.0.1:%u\n", (unsigned) receiver.getPort());
    std::fflush (stdout);

    return receiver.run (stopHandle);
}
