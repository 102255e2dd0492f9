#include "StderrCapture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    // The file stays until finish(): if the process dies meanwhile (a crash, an abort), what it
    // wrote last is left in the temporary folder, where the test script looks for it.
    auto pattern = (std::filesystem::temp_directory_path() / "captured-stderr-XXXXXX").string();
    captureDescriptor = ::mkstemp (pattern.data());

    if (captureDescriptor < 0)
        return;

    path = pattern;
    std::fflush (stderr);
    savedDescriptor = ::dup (STDERR_FILENO);
    ::dup2 (captureDescriptor, STDERR_FILENO);
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish()
{
    if (captureDescriptor < 0)
        return {};

    std::fflush (stderr);

    if (savedDescriptor >= 0)
    {
        ::dup2 (savedDescriptor, STDERR_FILENO);
        ::close (savedDescriptor);
        savedDescriptor = -1;
    }

    std::string text;
    char buffer[4096];

    ::lseek (captureDescriptor, 0, SEEK_SET);

    for (;;)
    {
        const auto count = ::read (captureDescriptor, buffer, sizeof (buffer));

        if (count <= 0)
            break;

        text.append (buffer, (size_t) count);
    }

    ::close (captureDescriptor);
    captureDescriptor = -1;
    std::remove (path.c_str());

    // Nothing is lost for whoever reads the test's output.
    std::fputs (text.c_str(), stderr);
    return text;
}
